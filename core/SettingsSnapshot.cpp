// What the audio thread reads from the controls, once per host block: the chain's settings and
// the switches around it, from the raw parameter values, the gain targets and the mute flags.

#include "core/OxladeEQProcessor.h"

#include <cmath>

namespace oxlade
{
namespace
{
    // Maps not-a-number and infinities to zero, so a NaN drive gives 0 / 100 = 0 below.
    float finiteOrZero (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }
} // namespace

BandParameterValues OxladeEQProcessor::readLiveBandValues (const EqStructure& structure) const noexcept
{
    BandParameterValues v;
    for (size_t k = 0; k < 4; ++k)
    {
        v.channelA.frequencyHz[k] = raw.frequency[k]->load();
        v.channelA.gainDb[k] = raw.gain[k]->load();
        v.channelB.frequencyHz[k] = raw.frequencyB[k]->load();
        v.channelB.gainDb[k] = raw.gainB[k]->load();
        // Only raw.q is tested; channel B's Q is read under the same condition, and otherwise both
        // channels keep their defaults.
        if (raw.q[k] != nullptr)
        {
            v.channelA.q[k] = raw.q[k]->load();
            v.channelB.q[k] = raw.qB[k]->load();
        }
        // Bypass flags are interleaved by band and channel at k * 2 + ch, so band 2, channel 1 is
        // index 5.
        for (size_t ch = 0; ch < 2; ++ch)
            v.bandGainBypassed[k][ch] = bandGainBypassed[k * 2 + ch].load (std::memory_order_relaxed);
    }
    v.channelA.lowShelf = structure.lowShelf[0];
    v.channelB.lowShelf = structure.lowShelf[1];
    v.channelA.highShelf = structure.highShelf[0];
    v.channelB.highShelf = structure.highShelf[1];
    // The stored style is rounded and clamped to 0..2, so 1.4 gives 1 and 7.0 gives 2.
    v.style = (EQStyle) juce::jlimit (0, 2, (int) std::lround (raw.styleA->load()));
    v.continuousQ = raw.contQ->load() > 0.5f;
    // Until the continuous-Q write-back has run, the values it will write are heard.
    if (v.continuousQ && contQInitial.armed.load())
    {
        // Only channel A's bands 1 and 2 take the held values.
        v.channelA.q[1] = contQInitial.held[0].load();
        v.channelA.q[2] = contQInitial.held[1].load();
    }
    v.stereoLink = structure.stereoLink;
    v.analogExpansionPercent = raw.analogExpansion->load();
    v.expansionBypassed = expansionBypassed.load (std::memory_order_relaxed);
    return v;
}

ChainSettings OxladeEQProcessor::readChainSettings() const noexcept
{
    ChainSettings s;
    // A wholesale change that begins while the values are read may leave them half-applied:
    // the chain then holds its fade's bottom until it is over.
    const auto generation = presetGeneration.load();
    s.wholesalePending = wholesaleChanges.load() > 0;

    s.inputGain = inputGainTarget.load();
    s.unityGain = unityGainTarget.load();
    s.outputGain = outputGainTarget.load();
    s.clipperDriveGain = clipperDriveGainTarget.load();

    // Not a number (a host's change, until the message thread sets the default): none.
    s.drive = finiteOrZero (raw.drive->load()) / 100.0;
    s.lineStage.expansionPercent = raw.analogExpansion->load();
    s.lineStage.lecfKnob = finiteOrZero (raw.lecfFreq->load());
    s.lineStage.driveMuted = driveBypassed.load (std::memory_order_relaxed);
    s.lineStage.expansionMuted = expansionBypassed.load (std::memory_order_relaxed);
    s.lineStage.lecfMuted = lecfBypassed.load (std::memory_order_relaxed);

    s.eqStructure = raw.readEqStructure();
    s.bands = readLiveBandValues (s.eqStructure);

    s.msStereo = raw.msStereoMode->load() > 0.5f;
    s.mode = juce::jlimit (0, 1, (int) std::lround (raw.mode->load()));
    s.hybridMode = juce::jlimit (0, 2, (int) std::lround (raw.hybridMode->load()));
    s.oversample = juce::jlimit (0, 2, (int) std::lround (raw.oversample->load()));
    s.fltr = raw.fltr->load() > 0.5f;
    s.clipperMode = juce::jlimit (0, 2, (int) std::lround (raw.clipper->load()));
    s.polarity = raw.polarity->load() > 0.5f;

    s.analyserFeed = analyserFeedEnabled.load (std::memory_order_relaxed);
    s.analyserChannelMode = analyserChannelMode.load (std::memory_order_relaxed);

    s.presetGeneration = presetGeneration.load();
    // Pending when a change was running at the start, the generation moved while reading, or a
    // change is running now.
    s.wholesalePending = s.wholesalePending || s.presetGeneration != generation || wholesaleChanges.load() > 0;
    return s;
}

SignalPath::HostSwitches OxladeEQProcessor::readHostSwitches() const noexcept
{
    SignalPath::HostSwitches h;
    h.bypass = raw.bypass->load() > 0.5f;

    // With stereo link on, only channel A's EQ switch decides; unlinked, both channels must be
    // off.
    const bool eqOff = raw.eqOn->load() <= 0.5f && (raw.stereoLink->load() > 0.5f || raw.eqOnB->load() <= 0.5f);
    const bool driveUp = raw.drive->load() > 1e-4f;
    // Mode at or above 0.5 takes the hybrid branch, where modelling counts only with hybridMode
    // above 0.5 and drive up; otherwise drive up and at least one waveshaper table are needed.
    const bool modelling = raw.mode->load() >= 0.5f ? (raw.hybridMode->load() > 0.5f && driveUp)
                                                    : (driveUp && chain().getWaveshaperTables().hasAnyTable());
    const bool clipperOff = juce::jlimit (0, 2, (int) std::lround (raw.clipper->load())) == 0 && std::abs (raw.clipperDrive->load()) < 0.001f;
    const bool lecfOff = raw.lecfFreq->load() < 0.001f || lecfBypassed.load();
    // The calibration offset joins the input trim only when refCal is on, so a trim of -3 with a
    // calibration of +3 counts as neutral.
    const float inputOffset = raw.inputTrim->load() + (raw.refCal->load() > 0.5f ? refCalInDb.load() : 0.0f);
    const bool trimsOff = std::abs (inputOffset) < 0.001f && std::abs (raw.outputTrim->load()) < 0.001f;
    // Neutral only when every listed control is at rest: EQ off, polarity, unity gain and filter
    // off, no modelling, clipper, low-cut or trim.
    h.neutralControls = eqOff && raw.polarity->load() <= 0.5f && raw.unityGain->load() <= 0.5f && raw.fltr->load() <= 0.5f
                        && !modelling && clipperOff && lecfOff && trimsOff;
    return h;
}

} // namespace oxlade
