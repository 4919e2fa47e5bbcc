/*
 * Looks up the raw atomic value of each parameter the audio thread reads once, at construction,
 * and keeps the pointers. readEqStructure turns the switch values into an EqStructure, copying the
 * first channel's settings into the second while stereo link is on.
 */
#include "core/RawParameters.h"

#include "core/Parameters.h"

namespace oxlade
{
RawParameters::RawParameters (juce::AudioProcessorValueTreeState& parameters)
{
    // Asserts in debug builds that each ID names a parameter of the tree.
    auto get = [&parameters] (const char* id) {
        auto* value = parameters.getRawParameterValue (id);
        jassert (value != nullptr);
        return value;
    };
    bypass = get (ParamID::bypass);
    polarity = get (ParamID::polarity);
    drive = get (ParamID::drive);
    analogExpansion = get (ParamID::analogExpansion);
    lecfFreq = get (ParamID::lecfFreq);
    eqOn = get (ParamID::eqOn);
    eqOnB = get (ParamID::eqOnB);
    stereoLink = get (ParamID::stereoLink);
    unityGain = get (ParamID::unityGain);
    fltr = get (ParamID::fltr);
    mode = get (ParamID::mode);
    hybridMode = get (ParamID::hybridMode);
    clipper = get (ParamID::clipper);
    clipperDrive = get (ParamID::clipperDrive);
    msStereoMode = get (ParamID::msStereoMode);
    oversample = get (ParamID::oversample);
    inputTrim = get (ParamID::inputTrim);
    outputTrim = get (ParamID::outputTrim);
    refCal = get (ParamID::refCal);

    const char* frequencyIds[4] = { ParamID::lfStep, ParamID::lmfFreq, ParamID::hmfFreq, ParamID::hfStep };
    const char* gainIds[4] = { ParamID::lfGain, ParamID::lmfGain, ParamID::hmfGain, ParamID::hfGain };
    const char* frequencyIdsB[4] = { ParamID::lfStepB, ParamID::lmfFreqB, ParamID::hmfFreqB, ParamID::hfStepB };
    const char* gainIdsB[4] = { ParamID::lfGainB, ParamID::lmfGainB, ParamID::hmfGainB, ParamID::hfGainB };
    // Index k follows the band order LF, LMF, HMF, HF, so the four ID arrays must list their IDs
    // in that same order.
    for (size_t k = 0; k < 4; ++k)
    {
        frequency[k] = get (frequencyIds[k]);
        gain[k] = get (gainIds[k]);
        frequencyB[k] = get (frequencyIdsB[k]);
        gainB[k] = get (gainIdsB[k]);
    }
    // Only indices 1 and 2 are filled here, so q[0], q[3], qB[0] and qB[3] stay null.
    q[1] = get (ParamID::lmfQ);
    q[2] = get (ParamID::hmfQ);
    qB[1] = get (ParamID::lmfQB);
    qB[2] = get (ParamID::hmfQB);
    lfShelf = get (ParamID::lfShelf);
    hfShelf = get (ParamID::hfShelf);
    lfShelfB = get (ParamID::lfShelfB);
    hfShelfB = get (ParamID::hfShelfB);
    styleA = get (ParamID::styleA);
    contQ = get (ParamID::contQ);
}

EqStructure RawParameters::readEqStructure() const noexcept
{
    EqStructure s;
    // A switch counts as on above 0.5, so a stored 1.0 reads true and 0.0 reads false.
    s.stereoLink = stereoLink->load() > 0.5f;
    s.eqOn[0] = eqOn->load() > 0.5f;
    // While linked, the B parameter is not read at all, so whatever it holds has no effect until
    // the link is off.
    s.eqOn[1] = s.stereoLink ? s.eqOn[0] : eqOnB->load() > 0.5f;
    s.lowShelf[0] = lfShelf->load() > 0.5f;
    s.lowShelf[1] = s.stereoLink ? s.lowShelf[0] : lfShelfB->load() > 0.5f;
    s.highShelf[0] = hfShelf->load() > 0.5f;
    s.highShelf[1] = s.stereoLink ? s.highShelf[0] : hfShelfB->load() > 0.5f;
    return s;
}
} // namespace oxlade
