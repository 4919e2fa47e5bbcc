#pragma once

#include "dsp/Realtime.h"

#include <vector>

namespace oxlade
{
/** The 5 ms fade that hides a structural change: out to silence, the change at the bottom, a
    hold of silence while restarted filters refill, then back in. The gain follows the raised
    cosine (raisedCosine in dsp/UtilityStages.h) of the time since the fade began, in units of
    5 ms: k samples into the fade-out it is 1 - rc (k / (0.005 fs)), 0 from k >= 0.005 fs on (the
    bottom); k samples into the fade-in, after the hold, rc (k / (0.005 fs)).

    idle (direction 0, gain 1) -> out (-1) -> bottom -> hold -> in (+1) -> idle */
class StructuralFade
{
public:
    static constexpr double fadeSeconds = 0.005;

    /** Sizes the ramp for blocks of up to maxBlock samples at `sampleRate`; leaves the fade idle. */
    void prepare (double sampleRate, int maxBlock);
    /** Idle, at full gain, nothing held. */
    void reset() noexcept;

    /** Starts a fade-out, from idle only (a fade under way runs to its end first). */
    void beginFadeOut() noexcept;
    /** From the bottom: `holdSamples` of silence, then the fade-in. */
    void beginFadeIn (int holdSamples) noexcept;

    /** Applies the fade to the first numChannels channels. When `trace` is given, the gain of every
        sample is written there as well. Returns true when the fade-out is at its bottom (silent);
        it stays there until beginFadeIn(). */
    bool process (float* const* channels, int numChannels, int numSamples, float* trace) noexcept OXLADE_NONBLOCKING;

    int getDirection() const noexcept { return direction; }
    float getGain() const noexcept { return gain; }
    bool isFadingOut() const noexcept { return direction < 0; }
    /** True while the silent hold after the bottom runs. */
    bool isHolding() const noexcept { return hold > 0; }

private:
    double step = 1.0 / 240.0; // of the fade's time per sample
    int direction = 0;
    int position = 0; // samples into the fade-out or the fade-in
    float gain = 1.0f;
    int hold = 0;
    std::vector<float> ramp;
};
} // namespace oxlade
