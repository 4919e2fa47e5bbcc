#include "core/SignalPath.h"

namespace oxlade
{
void SignalPath::prepare (double hostRate, int maxBlock, const ChainSettings& settings, HostSwitches switches)
{
    chain.prepare (hostRate, maxBlock, settings);

    // Double-precision blocks are converted in chunks; bypass and the pass-through follow them.
    // A chunk is the block the host announced: a larger block is taken in pieces.
    chunkLength = juce::jmax (64, maxBlock);
    floatScratch.setSize (2, chunkLength);
    floatScratch.clear();
    dryWeight.assign ((size_t) chunkLength, 0.0);

    bypass.prepare (hostRate, chunkLength, chain.getLatencySamples());
    bypass.reset (switches.bypass);
    neutral.prepare (hostRate, chunkLength);
    neutral.reset (!chain.isResampling() && isNeutral (switches));
}

bool SignalPath::isNeutral (HostSwitches switches) const noexcept
{
    // The chain must itself have arrived where the pass-through is, or entering and leaving it
    // would step.
    return switches.neutralControls && chain.isAtRest() && bypass.isOut();
}

template <typename Sample>
bool SignalPath::process (Sample* const* io, int numChannels, int numSamples, const ChainSettings& settings, HostSwitches switches) noexcept OXLADE_NONBLOCKING
{
    if (switches.restartRequested)
        chain.requestRestart();
    if (switches.clearRequested)
        chain.requestClear();

    bool ranChain = false;
    for (int start = 0; start < numSamples; start += chunkLength)
    {
        Sample* chunk[2] = { io[0] + start, numChannels > 1 ? io[1] + start : nullptr };
        ranChain = processChunk (chunk, numChannels, juce::jmin (chunkLength, numSamples - start), settings, switches) || ranChain;
    }
    return ranChain;
}

template <typename Sample>
bool SignalPath::processChunk (Sample* const* io, int numChannels, int n, const ChainSettings& settings, HostSwitches switches) noexcept OXLADE_NONBLOCKING
{
    constexpr bool isDouble = std::is_same_v<Sample, double>;
    auto& autoGain = chain.getAutoGain();

    if (bypass.passesInputUntouched (switches.bypass))
    {
        autoGain.cancelIfRunning();
        bypass.chainIdle = true;
        return false;
    }

    bypass.takeInput (io, numChannels, n);
    const double* dry[2] = { bypass.getDry (0), bypass.getDry (1) };

    if (switches.bypass != bypass.getTarget())
    {
        if (!switches.bypass && bypass.chainIdle)
        {
            // The chain has not run while bypassed: it restarts from cleared states, and the dry
            // signal carries on until the restarted chain has refilled, then crosses over. The
            // pass-through starts over with it.
            chain.reset (settings);
            neutral.reset (false);
            bypass.leaveAfterRestart (chain.refillHoldSamples());
        }
        else
        {
            bypass.moveTo (switches.bypass);
        }
    }
    if (bypass.getTarget())
        autoGain.cancelIfRunning();
    if (bypass.isFullyBypassed())
    {
        bypass.chainIdle = true;
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                io[c][i] = (Sample) dry[c][i];
        return false;
    }

    float* f[2] = { floatScratch.getWritePointer (0), floatScratch.getWritePointer (1) };
    if constexpr (isDouble)
    {
        const bool chainFading = chain.isRestartPending() || chain.getFade().isFadingOut();
        if (neutral.follow (!chain.isResampling() && isNeutral (switches), chainFading))
        {
            // The host's samples come back untouched; the meters still see them.
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                    f[c][i] = (float) io[c][i];
            neutral.rememberInput (io, numChannels, n);
            chain.meterPassThrough (f[0], numChannels > 1 ? f[1] : f[0], n);
            return true;
        }
        if (neutral.resumeChain())
            chain.continueFrom (neutral.getLastInput(), numChannels);

        // The chain, in single precision.
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                f[c][i] = (float) io[c][i];
        const int bottomAt = chain.process (f, numChannels, n, settings, neutral.getFadeTrace());
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
                io[c][i] = (double) f[c][i];
        if (neutral.isFadingOut())
            neutral.applyFadeToDry (io, dry, numChannels, n, bottomAt);
    }
    else
    {
        neutral.disable();
        chain.process (io, numChannels, n, settings);
    }

    // Cross over to or from the dry signal.
    auto& bypassWeight = bypass.weight();
    auto& neutralWeight = neutral.weight();
    if (bypassWeight.isMoving() || bypassWeight.getCurrent() > 0.0 || neutralWeight.isMoving() || neutralWeight.getCurrent() > 0.0)
    {
        for (int i = 0; i < n; ++i)
            dryWeight[(size_t) i] = std::min (1.0, bypassWeight.next() + neutralWeight.next());
        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < n; ++i)
            {
                const double w = dryWeight[(size_t) i];
                io[c][i] = (Sample) ((1.0 - w) * (double) io[c][i] + w * dry[c][i]);
            }
    }
    return true;
}

template bool SignalPath::process<float> (float* const*, int, int, const ChainSettings&, HostSwitches) noexcept OXLADE_NONBLOCKING;
template bool SignalPath::process<double> (double* const*, int, int, const ChainSettings&, HostSwitches) noexcept OXLADE_NONBLOCKING;
} // namespace oxlade
