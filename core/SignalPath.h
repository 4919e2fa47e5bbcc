#pragma once

#include "core/BypassCrossfade.h"
#include "core/Chain.h"
#include "core/NeutralPassThrough.h"

namespace oxlade
{
/** What the host hears: the chain, with bypass and (for double-precision hosts) the neutral
    pass-through crossfading around it. Both hand over to the same dry signal, delayed by the
    chain's latency, and together never weigh it more than once. Audio thread only, apart from
    prepare(). */
class SignalPath
{
public:
    /** What the host block asks besides the chain's settings. */
    struct HostSwitches
    {
        bool bypass = false;
        /** Every control is at its neutral setting (the chain would hand back its input). */
        bool neutralControls = false;
        /** A parameter change asked for a structural fade since the last block. */
        bool restartRequested = false;
        /** The host reset the processor since the last block: the fade also clears every state. */
        bool clearRequested = false;
    };

    explicit SignalPath (ChainTaps taps)
        : chain (taps)
    {
    }

    void prepare (double hostRate, int maxBlock, const ChainSettings& settings, HostSwitches switches);

    /** Processes one host block in place (1 or 2 channels). Returns false when the chain did not
        run (bypassed with nothing left to crossfade). */
    template <typename Sample>
    bool process (Sample* const* io, int numChannels, int numSamples, const ChainSettings& settings, HostSwitches switches) noexcept OXLADE_NONBLOCKING;

    Chain& getChain() noexcept { return chain; }
    const Chain& getChain() const noexcept { return chain; }

private:
    template <typename Sample>
    bool processChunk (Sample* const* io, int numChannels, int n, const ChainSettings& settings, HostSwitches switches) noexcept OXLADE_NONBLOCKING;
    bool isNeutral (HostSwitches switches) const noexcept;

    Chain chain;
    BypassCrossfade bypass;
    NeutralPassThrough neutral;
    // Single-precision copies of a double host's chunk, and the dry signal's weight per sample.
    juce::AudioBuffer<float> floatScratch;
    std::vector<double> dryWeight;
    int chunkLength = 8192;
};
} // namespace oxlade
