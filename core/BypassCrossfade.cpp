#include "core/BypassCrossfade.h"

#include <algorithm>

namespace oxlade
{
void BypassCrossfade::prepare (double sampleRate, int maxChunk, int latencySamples)
{
    crossfadeSteps = std::max (1, (int) (sampleRate * crossfadeSeconds));
    delayLength = std::max (0, latencySamples);
    delayPosition = 0;
    for (size_t c = 0; c < 2; ++c)
    {
        delay[c].assign ((size_t) std::max (1, delayLength), 0.0);
        dry[c].assign ((size_t) std::max (1, maxChunk), 0.0);
    }
}

void BypassCrossfade::reset (bool bypassed) noexcept
{
    target = bypassed;
    mix.snap (bypassed ? 1.0 : 0.0);
    chainIdle = bypassed;
}

void BypassCrossfade::moveTo (bool bypassOn) noexcept
{
    // Into bypass, whatever the chain does to the level (a boost, the clipper), the switch never
    // steps: the chain runs on under the crossfade.
    target = bypassOn;
    mix.rampTo (bypassOn ? 1.0 : 0.0, crossfadeSteps);
}

void BypassCrossfade::leaveAfterRestart (int refillSamples) noexcept
{
    target = false;
    chainIdle = false;
    mix.snap (1.0);
    mix.rampTo (0.0, crossfadeSteps, refillSamples);
}
} // namespace oxlade
