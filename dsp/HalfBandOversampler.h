#pragma once

#include "dsp/Realtime.h"

#include <vector>

namespace oxlade
{
/** Oversampling by 2, 4, ... in stages of two: each stage a half-band low-pass made of two
    cascades of first-order all-pass sections (the polyphase structure: one cascade gives the even
    output samples, the other the odd ones, and on the way down their average), for one or two
    channels.

    For each channel it computes, operation for operation, what juce::dsp::Oversampling<float>
    with half-band polyphase IIR stages computes from the same all-pass coefficients (the host
    build's JUCE, whose design the caller passes in), including JUCE's flushing of section states
    within 1e-8 of zero (NaN included) after each stage and block on x86; two channels run side by
    side in one SSE register, so each costs about half as much.

    One thread at a time. prepare allocates; the process calls are real-time safe. */
class HalfBandOversampler
{
public:
    /** The all-pass coefficients of one stage for each direction: the even-sample (direct)
        cascade's first, then the odd-sample (delayed) cascade's; the direct cascade has the extra
        section when the count is odd. */
    struct Stage
    {
        std::vector<float> up, down;
    };

    /** Takes the stages (the first runs at the input rate) and sizes every buffer for blocks of up
        to maxInputFrames frames; clears the state. Allocates. */
    void prepare (std::vector<Stage> stages, int maxInputFrames);

    /** Clears every section state. */
    void reset() noexcept;

    /** 2 ^ number of stages (1 before prepare). */
    int getFactor() const noexcept { return 1 << (int) stages.size(); }

    /** Upsamples n frames (at most the prepared maximum) of one or two channels; the n * factor
        frames are then in getUpChannel. */
    void processUp (const float* const* input, int numChannels, int n) noexcept OXLADE_NONBLOCKING;

    /** Channel c (0 or 1) of the last stage's output, to be processed in place before
        processDown. */
    float* getUpChannel (int c) noexcept { return stages.back().buffer[(std::size_t) c].data(); }

    /** Brings the n * factor frames in getUpChannel back down to n frames of output. */
    void processDown (float* const* output, int numChannels, int n) noexcept OXLADE_NONBLOCKING;

private:
    struct StageState
    {
        Stage coefficients;
        int directUp = 0, directDown = 0;  // sections in the direct cascade of each direction
        std::vector<float> up[2], down[2]; // section states per channel
        float delay[2] = {};               // the odd cascade's last output on the way down
        std::vector<float> buffer[2];      // this stage's output at its own (doubled) rate
    };

    static void runUp (StageState& s, const float* const* in, int numChannels, int n) noexcept;
    static void runDown (StageState& s, float* const* out, int numChannels, int n) noexcept;

    std::vector<StageState> stages;
};
} // namespace oxlade
