#pragma once

#include <array>
#include <atomic>

namespace oxlade
{
/** A ring of the most recent samples for the spectrum analyser, written by the audio thread
    and read by the editor without locks. */
struct AnalyserRing
{
    static constexpr int size = 16384;
    // Relaxed atomics: a sample the editor reads while it is overwritten is one stale sample of
    // the analyser, never a torn value.
    std::array<std::atomic<float>, size> samples{};
    std::atomic<int> writeIndex{ 0 };

    /** Copies the k most recent samples, oldest first, into dest. */
    void copyLatest (float* dest, int k) const noexcept;

    /** Appends a block: channel 1 when mode is 1, the mean of channels 0 and 1 when mode is 2,
        channel 0 otherwise (pass c1 == c0 for a mono bus). */
    void push (const float* c0, const float* c1, int mode, int numSamples) noexcept;
};
} // namespace oxlade
