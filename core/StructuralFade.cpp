#include "core/StructuralFade.h"

#include "dsp/UtilityStages.h"

#include <algorithm>
#include <juce_audio_basics/juce_audio_basics.h>

namespace oxlade
{
void StructuralFade::prepare (double sampleRate, int maxBlock)
{
    step = 1.0 / std::max (sampleRate * fadeSeconds, 1.0);
    ramp.assign ((size_t) std::max (1, maxBlock), 0.0f);
    reset();
}

void StructuralFade::reset() noexcept
{
    direction = 0;
    position = 0;
    gain = 1.0f;
    hold = 0;
}

void StructuralFade::beginFadeOut() noexcept
{
    if (direction == 0)
    {
        direction = -1;
        position = 0;
    }
}

void StructuralFade::beginFadeIn (int holdSamples) noexcept
{
    direction = 1;
    position = 0;
    hold = std::max (0, holdSamples);
}

bool StructuralFade::process (float* const* ch, int numChannels, int n, float* trace) noexcept OXLADE_NONBLOCKING
{
    if (direction == 0)
    {
        if (trace != nullptr)
            std::fill (trace, trace + n, 1.0f);
        return false;
    }

    // After the bottom, the output stays silent while the restarted filters refill; the fade-in
    // begins where that ends.
    int start = 0;
    if (direction > 0 && hold > 0)
    {
        start = std::min (n, hold);
        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::clear (ch[c], start);
        hold -= start;
    }

    // The gain ramp is worked out once (into the trace when one is kept) and applied to every channel.
    float* r = trace != nullptr ? trace : ramp.data();
    if (trace == nullptr)
        n = std::min (n, (int) ramp.size());
    if (trace != nullptr)
        std::fill (trace, trace + start, 0.0f);
    for (int i = start; i < n; ++i)
    {
        const double x = std::min (1.0, (double) ++position * step);
        r[i] = (float) (direction < 0 ? 1.0 - raisedCosine (x) : raisedCosine (x));
    }
    position = std::min (position, (int) std::ceil (1.0 / step)); // a bottom held for long stays there
    if (n > start)
        gain = r[n - 1];
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::multiply (ch[c] + start, r + start, n - start);

    if (direction < 0 && gain <= 0.0f)
        return true;
    if (direction > 0 && gain >= 1.0f)
        direction = 0;
    return false;
}
} // namespace oxlade
