#pragma once

#include "dsp/UtilityStages.h"

#include <array>
#include <vector>

namespace oxlade
{
/** For double-precision hosts: while every control is neutral and the chain is at rest, the
    host's samples come back untouched (no round trip through single precision). Entered and left
    through a 5 ms raised-cosine crossfade with the chain; a structural fade that begins meanwhile takes the
    pass-through down with it, so it is left at the fade's silent bottom. */
class NeutralPassThrough
{
public:
    static constexpr double crossfadeSeconds = 0.005;

    /** Sizes the fade trace for chunks of up to maxChunk samples. */
    void prepare (double sampleRate, int maxChunk);
    /** Passing through (or not), nothing under way. */
    void reset (bool passing) noexcept;

    /** Follows the neutral test for the next chunk. `chainFading` says a structural fade is due or
        under way: the pass-through then goes down with it instead of crossing over. Returns true
        when the chunk is passed through untouched. */
    bool follow (bool neutral, bool chainFading) noexcept;

    /** Records the last input sample of each channel of a chunk passed through. */
    template <typename Sample>
    void rememberInput (const Sample* const* io, int numChannels, int n) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
            lastInput[(size_t) c] = (double) io[c][n - 1];
    }
    /** True once, on the first chunk the chain runs again after passing through: the chain's
        memory then carries on from lastInput. */
    bool resumeChain() noexcept;
    const std::array<double, 2>& getLastInput() const noexcept { return lastInput; }

    /** The pass-through goes down with the chain's fade: the fade's gains are traced, and the
        output up to the fade's bottom is the dry signal times them. */
    bool isFadingOut() const noexcept { return fadingOut; }
    float* getFadeTrace() noexcept { return fadingOut ? trace.data() : nullptr; }
    /** Applies the traced fade to the dry signal up to `bottomAt` (the whole chunk when -1). */
    template <typename Sample>
    void applyFadeToDry (Sample* const* io, const double* const* dry, int numChannels, int n, int bottomAt) noexcept
    {
        const int until = bottomAt < 0 ? n : bottomAt;
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < until; ++i)
                io[c][i] = dry[c][i] * (double) trace[(size_t) i];
        if (bottomAt >= 0)
            fadingOut = false;
    }

    /** Single-precision hosts never pass through. */
    void disable() noexcept { reset (false); }

    /** The dry signal's weight, advanced one sample per call. */
    RaisedCosineRamp& weight() noexcept { return mix; }

private:
    int crossfadeSteps = 240;
    RaisedCosineRamp mix;
    bool idle = false, fadingOut = false;
    std::array<double, 2> lastInput{};
    std::vector<float> trace;
};
} // namespace oxlade
