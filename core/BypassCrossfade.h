#pragma once

#include "dsp/UtilityStages.h"

#include <array>
#include <vector>

namespace oxlade
{
/** Bypass as the host hears it: a 5 ms raised-cosine crossfade between the chain and the input,
    the input delayed by the reported latency so both line up. From the end of the crossfade on, the output
    is the delayed input bit for bit and the chain need not run. */
class BypassCrossfade
{
public:
    static constexpr double crossfadeSeconds = 0.005;

    /** Sizes the dry path for chunks of up to maxChunk samples and a delay of latencySamples. */
    void prepare (double sampleRate, int maxChunk, int latencySamples);
    /** Jumps to bypassed or not, nothing under way. */
    void reset (bool bypassed) noexcept;

    /** Bypassed, the crossfade over and no latency to make up: the host's buffer is the output. */
    bool passesInputUntouched (bool bypassOn) const noexcept
    {
        return bypassOn == target && target && delayLength == 0 && !mix.isMoving() && mix.getCurrent() >= 1.0;
    }

    /** Takes the next chunk of input into the delay line and the dry buffer. Runs in every chunk,
        whatever is heard. */
    template <typename Sample>
    void takeInput (const Sample* const* io, int numChannels, int n) noexcept
    {
        for (int c = 0; c < numChannels; ++c)
        {
            double* d = dry[(size_t) c].data();
            if (delayLength == 0)
            {
                for (int i = 0; i < n; ++i)
                    d[i] = (double) io[c][i];
                continue;
            }
            auto& line = delay[(size_t) c];
            int pos = delayPosition;
            for (int i = 0; i < n; ++i)
            {
                d[i] = line[(size_t) pos];
                line[(size_t) pos] = (double) io[c][i];
                if (++pos == delayLength)
                    pos = 0;
            }
        }
        if (delayLength > 0)
            delayPosition = (delayPosition + n) % delayLength;
    }

    bool getTarget() const noexcept { return target; }
    /** Into bypass (the chain keeps running until the crossfade is over), or out of it while the
        chain has been running. */
    void moveTo (bool bypassOn) noexcept;
    /** Out of a bypass during which the chain did not run: the restarted chain refills for
        `refillSamples` while the dry signal carries on, then the crossfade runs. */
    void leaveAfterRestart (int refillSamples) noexcept;

    /** Bypassed and the crossfade over: the output is the dry signal. */
    bool isFullyBypassed() const noexcept { return target && !mix.isMoving() && mix.getCurrent() >= 1.0; }
    /** Fully out of bypass. */
    bool isOut() const noexcept { return !target && !mix.isMoving() && mix.getCurrent() == 0.0; }
    /** The chain stopped running while bypassed. */
    bool chainIdle = false;

    /** The dry signal's weight, advanced one sample per call. */
    RaisedCosineRamp& weight() noexcept { return mix; }
    const double* getDry (int channel) const noexcept { return dry[(size_t) channel].data(); }

private:
    int crossfadeSteps = 240;
    bool target = false;
    RaisedCosineRamp mix;
    int delayLength = 0, delayPosition = 0;
    std::array<std::vector<double>, 2> delay, dry;
};
} // namespace oxlade
