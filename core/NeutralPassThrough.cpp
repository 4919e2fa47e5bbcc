#include "core/NeutralPassThrough.h"

#include <algorithm>

namespace oxlade
{
void NeutralPassThrough::prepare (double sampleRate, int maxChunk)
{
    crossfadeSteps = std::max (1, (int) (sampleRate * crossfadeSeconds));
    trace.assign ((size_t) std::max (1, maxChunk), 1.0f);
    reset (false);
}

void NeutralPassThrough::reset (bool passing) noexcept
{
    mix.snap (passing ? 1.0 : 0.0);
    idle = passing;
    fadingOut = false;
    lastInput = {};
}

bool NeutralPassThrough::follow (bool neutral, bool chainFading) noexcept
{
    // Crossing over to the chain while it fades out would let the chain through on top of the
    // fading dry signal.
    if (idle && !neutral && chainFading && !mix.isMoving() && mix.getCurrent() >= 1.0)
    {
        fadingOut = true;
        mix.snap (0.0);
    }
    if (neutral != (mix.getTarget() >= 1.0))
        mix.rampTo (neutral ? 1.0 : 0.0, crossfadeSteps);
    if (neutral && !mix.isMoving() && mix.getCurrent() >= 1.0)
    {
        idle = true;
        return true;
    }
    return false;
}

bool NeutralPassThrough::resumeChain() noexcept
{
    const bool was = idle;
    idle = false;
    return was;
}
} // namespace oxlade
