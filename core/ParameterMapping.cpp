// Parameter-to-engine mapping: what a parameter change does, which work is deferred to the
// message thread, the write-backs into other parameters, and the one path of every wholesale
// state change.

#include "core/DeferredWork.h"
#include "core/OxladeEQProcessor.h"
#include "core/StateSanitise.h"
#include "dsp/EQDesign.h"

#include <cmath>
#include <optional>

namespace oxlade
{
namespace
{
    // Deferred-work bits of pendingUpdates.
    constexpr uint32_t maskBand (int band) { return 1u << band; }
    constexpr uint32_t maskEqIn = 16, maskAllBandsAndEqIn = 31, maskAllBands = 15, maskMidBands = 6;
    constexpr uint32_t maskUnityToClip = 32, maskContinuousQ = 64 | 2 | 4, maskSlotSwitch = 128, maskClearUndo = 256;
    constexpr uint32_t maskSnapFrequencies = 512, maskSnapGains = 1024;

    int bandOf (const juce::String& id)
    {
        static const juce::StringArray bandIds[4] = {
            { "lfStep", "lfGain", "lfShelf", "lfStepB", "lfGainB", "lfShelfB" },
            { "lmfFreq", "lmfGain", "lmfFreqB", "lmfGainB", "lmfQB" },
            { "hmfFreq", "hmfGain", "hmfFreqB", "hmfGainB", "hmfQB" },
            { "hfStep", "hfGain", "hfShelf", "hfStepB", "hfGainB", "hfShelfB" },
        };
        for (int k = 0; k < 4; ++k)
            if (bandIds[k].contains (id))
                return k;
        return -1;
    }
} // namespace

bool OxladeEQProcessor::isOn (const char* id) const noexcept
{
    return value (id) > 0.5f;
}

float OxladeEQProcessor::value (const char* id) const noexcept
{
    if (auto* v = parameters.getRawParameterValue (id))
        return v->load();
    return 0.0f;
}

int OxladeEQProcessor::choiceIndex (const char* id, int maxIndex) const noexcept
{
    return juce::jlimit (0, maxIndex, (int) std::lround (value (id)));
}

void OxladeEQProcessor::setParameterValue (const char* id, float realValue)
{
    if (auto* p = parameters.getParameter (id))
        p->setValueNotifyingHost (p->convertTo0to1 (realValue));
}

bool OxladeEQProcessor::deferToMessageThread (uint32_t mask)
{
    if (applyingDirectly.load())
        return false;
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr)
        return false;

    // On the audio thread nothing may lock, not even JUCE's test for the message thread. Only a
    // renderer or a test processes audio on the message thread itself.
    const auto self = juce::Thread::getCurrentThreadId();
    if (self == audioThread.load (std::memory_order_relaxed))
    {
        if (self == DeferredWork::messageThread())
            return false;
    }
    else if (mm->isThisTheMessageThread())
    {
        DeferredWork::noteMessageThread();
        return false;
    }

    // Only a flag: the message thread polls the flags (DeferredWork). Posting a message instead
    // would take the message queue's lock and make a system call, on the audio thread too.
    pendingUpdates.fetch_or (mask);
    return true;
}

void OxladeEQProcessor::clearUndoHistory()
{
    // The undo manager belongs to the message thread (gestures, undo and redo run there); a
    // wholesale change made on a host thread has it cleared there.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->isThisTheMessageThread())
    {
        if (!keepUndoHistory)
            undoManager.clearUndoHistory();
        return;
    }
    pendingUpdates.fetch_or (maskClearUndo);
}

//==============================================================================
BandParameterValues OxladeEQProcessor::gatherBandValues() const
{
    BandParameterValues v;
    auto fill = [this] (EQChannelParameters& c, const char* suffix) {
        auto get = [this, suffix] (const char* id) { return (double) value ((juce::String (id) + suffix).toRawUTF8()); };
        c.frequencyHz = { get ("lfStep"), get ("lmfFreq"), get ("hmfFreq"), get ("hfStep") };
        c.gainDb = { get ("lfGain"), get ("lmfGain"), get ("hmfGain"), get ("hfGain") };
        c.q = { 0.0, get ("lmfQ"), get ("hmfQ"), 0.0 };
        c.lowShelf = get ("lfShelf") > 0.5;
        c.highShelf = get ("hfShelf") > 0.5;
    };
    fill (v.channelA, "");
    fill (v.channelB, "B");
    v.style = (EQStyle) choiceIndex (ParamID::styleA, 2);
    v.continuousQ = isOn (ParamID::contQ);
    v.stereoLink = isOn (ParamID::stereoLink);
    v.analogExpansionPercent = value (ParamID::analogExpansion);
    v.expansionBypassed = expansionBypassed.load();
    for (size_t band = 0; band < 4; ++band)
        for (size_t ch = 0; ch < 2; ++ch)
            v.bandGainBypassed[band][ch] = bandGainBypassed[band * 2 + ch].load();
    return v;
}

void OxladeEQProcessor::updateBandFilters (int band)
{
    oxlade::updateBandFilters (liveChain().getEqEngine(), band, gatherBandValues());
}

void OxladeEQProcessor::setEqOn (bool on, int channel)
{
    liveChain().getEqEngine().setEqOn (on, channel);
}

void OxladeEQProcessor::updateAllBands()
{
    updateAllBandFilters (liveChain().getEqEngine(), gatherBandValues());
    applyEqInStates (liveChain().getEqEngine(), isOn (ParamID::eqOn), isOn (ParamID::eqOnB), isOn (ParamID::stereoLink));
}

void OxladeEQProcessor::recomputeInputGainTarget() noexcept
{
    inputGainTarget.store (computeInputGainTarget (value (ParamID::inputTrim), isOn (ParamID::refCal), refCalInDb.load()));
}

void OxladeEQProcessor::recomputeClipperDriveTarget (float v) noexcept
{
    clipperDriveGainTarget.store (computeClipperDriveGainTarget (v, isOn (ParamID::unityToClip), clipperDriveBypassed.load()));
}

void OxladeEQProcessor::recomputeAllGainTargets() noexcept
{
    recomputeInputGainTarget();
    outputGainTarget.store (computeOutputGainTarget (value (ParamID::outputTrim)));
    unityGainTarget.store (computeUnityGainTarget (value (ParamID::inputTrim), isOn (ParamID::unityGain), isOn (ParamID::unityToClip)));
    recomputeClipperDriveTarget (value (ParamID::clipperDrive));
}

float OxladeEQProcessor::valueAfterSetting (const juce::RangedAudioParameter& p, float realValue) noexcept
{
    // setValueNotifyingHost (convertTo0to1 (v)) stores convertFrom0to1 of that; the parameter
    // state then reports its value normalised and back once more.
    const float stored = p.convertFrom0to1 (p.convertTo0to1 (realValue));
    return p.convertFrom0to1 (p.convertTo0to1 (stored));
}

void OxladeEQProcessor::armUnityToClipWriteBack (float inputTrimDb) noexcept
{
    const float drive = valueAfterSetting (*clipperDriveParameter, (float) unityToClipDriveDb (inputTrimDb));
    unityToClipPending.drive.store (drive);
    ++unityToClipPending.generation;
    unityToClipPending.armed.store (true);
    clipperDriveGainTarget.store (computeClipperDriveGainTarget (drive, true, clipperDriveBypassed.load()));
}

void OxladeEQProcessor::armContinuousQInitialValues() noexcept
{
    const float lmf = (float) juce::jlimit (0.37, 0.65, proportionalQ (raw.gain[1]->load()));
    const float hmf = (float) juce::jlimit (0.37, 0.65, proportionalQ (raw.gain[2]->load()));
    contQInitial.written[0].store (lmf);
    contQInitial.written[1].store (hmf);
    contQInitial.held[0].store (valueAfterSetting (*lmfQParameter, lmf));
    contQInitial.held[1].store (valueAfterSetting (*hmfQParameter, hmf));
    ++contQInitial.generation;
    contQInitial.armed.store (true);
}

void OxladeEQProcessor::unityToClipWriteBack()
{
    // A restored state or preset brings its own "clipperDrive": never overwrite it.
    if (replacingState.load())
        return;
    // The value the audio thread has used since the change, even if "Unity > Clip" went off
    // before the message thread got here: what is heard and what the knob holds stay the same.
    const auto generation = unityToClipPending.generation.load();
    if (unityToClipPending.armed.load())
        setParameterValue (ParamID::clipperDrive, unityToClipPending.drive.load());
    if (unityToClipPending.generation.load() == generation)
        unityToClipPending.armed.store (false);
}

void OxladeEQProcessor::continuousQInitialValues()
{
    // The values taken when "contQ" went on, whatever the gains have done since.
    const auto generation = contQInitial.generation.load();
    // A restored state or preset brings its own Q values: never overwrite them.
    if (!replacingState.load() && isOn (ParamID::contQ) && contQInitial.armed.load())
    {
        setParameterValue (ParamID::lmfQ, contQInitial.written[0].load());
        setParameterValue (ParamID::hmfQ, contQInitial.written[1].load());
    }
    if (contQInitial.generation.load() == generation)
        contQInitial.armed.store (false);
}

void OxladeEQProcessor::snapSteppedValues (bool frequencies, bool asGesture)
{
    static const char* const frequencyIds[] = { "lfStep", "lmfFreq", "hmfFreq", "hfStep", "lfStepB", "lmfFreqB", "hmfFreqB", "hfStepB" };
    static const char* const gainIds[] = { "lfGain", "lmfGain", "hmfGain", "hfGain", "lfGainB", "lmfGainB", "hmfGainB", "hfGainB" };
    for (const char* id : frequencies ? frequencyIds : gainIds)
    {
        auto* p = parameters.getParameter (id);
        if (p == nullptr)
            continue;
        // The range converts under the flag now in force: the stored value's position comes back
        // as its nearest detent.
        const float current = p->getValue();
        const float snapped = p->convertTo0to1 (p->convertFrom0to1 (current));
        if (snapped == current)
            continue;
        // A person's click on the flag records its snaps in the same undo step.
        if (asGesture)
            p->beginChangeGesture();
        p->setValueNotifyingHost (snapped);
        if (asGesture)
            p->endChangeGesture();
    }
}

void OxladeEQProcessor::refreshParameter (const juce::String& id)
{
    if (auto* v = parameters.getRawParameterValue (id))
        parameterChanged (id, v->load());
}

//==============================================================================
void OxladeEQProcessor::parameterChanged (const juce::String& id, float v)
{
    if (std::isnan (v))
    {
        // A host's change that is not a number (the VST3 wrapper passes one on): the audio
        // thread reads the default from now on; the message thread's poll sets the parameter.
        guardNotANumber (parameters, id);
        recomputeAllGainTargets();
        return;
    }
    const bool on = v > 0.5f;

    if (id == ParamID::stepFreq || id == ParamID::stepGain)
    {
        const bool frequencies = id == ParamID::stepFreq;
        (frequencies ? stepFreqEnabled : stepGainEnabled).store (on);
        // A value set while the flag was off moves to its detent now, so the sound, the knob,
        // the host and a saved state all hold the same value (a restore converts under the flag).
        if (on && !replacingState.load() && !deferToMessageThread (frequencies ? maskSnapFrequencies : maskSnapGains))
            snapSteppedValues (frequencies, true);
        return;
    }
    if (const int band = bandOf (id); band >= 0)
    {
        if (id == ParamID::lfShelf || id == ParamID::lfShelfB || id == ParamID::hfShelf || id == ParamID::hfShelfB)
            resetRequested.store (true);
        if (!deferToMessageThread (maskBand (band)))
            updateBandFilters (band);
        return;
    }
    if (id == ParamID::eqOn)
    {
        resetRequested.store (true);
        if (!deferToMessageThread (maskEqIn))
            setEqOn (on, isOn (ParamID::stereoLink) ? -1 : 0);
        return;
    }
    if (id == ParamID::eqOnB)
    {
        if (isOn (ParamID::stereoLink))
            return;
        resetRequested.store (true);
        if (!deferToMessageThread (maskEqIn))
            setEqOn (on, 1);
        return;
    }
    if (id == ParamID::stereoLink)
    {
        resetRequested.store (true);
        if (!deferToMessageThread (maskAllBandsAndEqIn))
            updateAllBands();
        return;
    }
    if (id == ParamID::msStereoMode || id == ParamID::mode || id == ParamID::hybridMode || id == ParamID::oversample
        || id == ParamID::fltr || id == ParamID::clipper)
    {
        resetRequested.store (true);
        return;
    }
    if (id == ParamID::analogExpansion)
    {
        if (!deferToMessageThread (maskAllBands))
            updateAllBandFilters (liveChain().getEqEngine(), gatherBandValues());
        return;
    }
    if (id == ParamID::styleA)
    {
        if (!deferToMessageThread (maskMidBands))
        {
            updateBandFilters (1);
            updateBandFilters (2);
        }
        return;
    }
    if (id == ParamID::refCal)
    {
        recomputeInputGainTarget();
        return;
    }
    if (id == ParamID::inputTrim)
    {
        recomputeInputGainTarget();
        if (isOn (ParamID::unityGain) && !isOn (ParamID::unityToClip))
        {
            unityGainTarget.store (computeUnityGainTarget (v, true, false));
        }
        else if (isOn (ParamID::unityToClip))
        {
            if (!replacingState.load())
                armUnityToClipWriteBack (v);
            if (!deferToMessageThread (maskUnityToClip))
                unityToClipWriteBack();
        }
        return;
    }
    if (id == ParamID::outputTrim)
    {
        outputGainTarget.store (computeOutputGainTarget (v));
        return;
    }
    if (id == ParamID::unityGain)
    {
        unityGainTarget.store (computeUnityGainTarget (value (ParamID::inputTrim), on, isOn (ParamID::unityToClip)));
        return;
    }
    if (id == ParamID::unityToClip)
    {
        if (on)
        {
            unityGainTarget.store (1.0f);
            const bool arm = !replacingState.load();
            if (arm)
                armUnityToClipWriteBack (value (ParamID::inputTrim));
            if (!deferToMessageThread (maskUnityToClip))
                unityToClipWriteBack();
            if (arm)
                return;
        }
        else if (isOn (ParamID::unityGain))
        {
            unityGainTarget.store (computeUnityGainTarget (value (ParamID::inputTrim), true, false));
        }
        // A write-back still owed decides the clip gain: the parameter has not caught up yet.
        recomputeClipperDriveTarget (unityToClipPending.armed.load() ? unityToClipPending.drive.load() : value (ParamID::clipperDrive));
        return;
    }
    if (id == ParamID::contQ)
    {
        if (on && !replacingState.load())
            armContinuousQInitialValues();
        else
            contQInitial.armed.store (false);
        if (on && !deferToMessageThread (maskContinuousQ))
            continuousQInitialValues();
        if (!deferToMessageThread (maskMidBands))
        {
            updateBandFilters (1);
            updateBandFilters (2);
        }
        return;
    }
    if (id == ParamID::lmfQ)
    {
        if (!deferToMessageThread (maskBand (1)))
            updateBandFilters (1);
        return;
    }
    if (id == ParamID::hmfQ)
    {
        if (!deferToMessageThread (maskBand (2)))
            updateBandFilters (2);
        return;
    }
    if (id == ParamID::clipperDrive)
    {
        recomputeClipperDriveTarget (v);
        return;
    }
    if (id == ParamID::presetAB)
    {
        if (on == activeSlot.load() || deferToMessageThread (maskSlotSwitch))
            return;
        // This runs with the parameter's listener lock held. A restore on another thread holds
        // the state lock and may be waiting for that very listener lock to move "presetAB", so
        // the switch never waits here: when the state is busy it runs once the restore is done.
        if (stateLock.tryEnter())
        {
            switchToSlot (on);
            stateLock.exit();
        }
        else
        {
            pendingUpdates.fetch_or (maskSlotSwitch);
        }
        return;
    }
    resetRequested.store (true);
}

void OxladeEQProcessor::runDeferredWork()
{
    // A host may be restoring or saving state on another thread right now: the deferred work
    // reads the live state as a whole, so it waits for that to finish.
    const juce::ScopedLock sl (stateLock);
    const uint32_t m = pendingUpdates.exchange (0);
    if (m == 0)
        return;

    // Values are read now, not remembered from the change, so bursts coalesce into one redesign.
    if ((m & maskClearUndo) != 0)
        undoManager.clearUndoHistory();
    if ((m & maskSlotSwitch) != 0 && isOn (ParamID::presetAB) != activeSlot.load())
        switchToSlot (isOn (ParamID::presetAB));
    if ((m & maskUnityToClip) != 0)
        unityToClipWriteBack();
    if ((m & 64) != 0)
        continuousQInitialValues();
    if ((m & maskSnapFrequencies) != 0 && !replacingState.load() && isOn (ParamID::stepFreq))
        snapSteppedValues (true, false);
    if ((m & maskSnapGains) != 0 && !replacingState.load() && isOn (ParamID::stepGain))
        snapSteppedValues (false, false);

    const auto values = gatherBandValues();
    for (int k = 0; k < 4; ++k)
        if ((m & maskBand (k)) != 0)
            oxlade::updateBandFilters (liveChain().getEqEngine(), k, values);
    if ((m & maskEqIn) != 0)
        applyEqInStates (liveChain().getEqEngine(), isOn (ParamID::eqOn), isOn (ParamID::eqOnB), isOn (ParamID::stereoLink));
}

//==============================================================================
void OxladeEQProcessor::replaceParameterState (juce::ValueTree tree, const juce::StringArray& protectedIds, int presetABValue)
{
    // Whatever the source, only our own entries with finite values in range reach the parameters.
    tree = sanitisedParameterState (tree, parameters, parameterStateType);

    // The protected entries are given their final values inside the new tree, so the swap moves
    // each of them at most once and the host records no false moves (a slot switch sends
    // "presetAB" once, "bypass" and "oversample" never).
    auto setEntry = [&tree] (const juce::String& id, float v) {
        auto child = tree.getChildWithProperty ("id", id);
        if (!child.isValid())
        {
            child = juce::ValueTree ("PARAM");
            child.setProperty ("id", id, nullptr);
            tree.appendChild (child, nullptr);
        }
        child.setProperty ("value", v, nullptr);
    };
    for (const auto& id : protectedIds)
        if (auto* current = parameters.getRawParameterValue (id))
            setEntry (id, current->load());
    if (presetABValue >= 0)
        setEntry (ParamID::presetAB, (float) presetABValue);

    // "presetAB" moves after the swap, not inside it: its listener (a slot switch on the message
    // thread) takes the parameter set's own lock, which the swap holds while it moves values.
    std::optional<float> presetABTarget;
    if (auto entry = tree.getChildWithProperty ("id", ParamID::presetAB); entry.isValid() && entry.hasProperty ("value"))
    {
        const float current = parameters.getRawParameterValue (ParamID::presetAB)->load();
        if ((float) (double) entry.getProperty ("value") != current)
        {
            presetABTarget = (float) (double) entry.getProperty ("value");
            entry.setProperty ("value", current, nullptr);
        }
    }

    // The frequency and gain ranges snap to detents while their step flag is on, and the swap
    // converts the entries in no particular order: the incoming flags must be in force before
    // any value is converted, or a continuous value would come back snapped.
    for (auto [id, flag] : { std::pair<const char*, std::atomic<bool>*>{ ParamID::stepFreq, &stepFreqEnabled }, { ParamID::stepGain, &stepGainEnabled } })
        if (auto child = tree.getChildWithProperty ("id", id); child.isValid() && child.hasProperty ("value"))
            flag->store ((double) child.getProperty ("value") > 0.5);

    // Write-backs are what a person's edit of one control implies for another; a state brings
    // both values as they were saved, so none runs during the swap, nor later from the queue.
    replacingState.store (true);
    echoFilter.beforeChange();
    parameters.replaceState (tree);
    if (presetABTarget.has_value())
        if (auto* p = parameters.getParameter (ParamID::presetAB))
            p->setValueNotifyingHost (p->convertTo0to1 (*presetABTarget));
    echoFilter.afterChange();
    pendingUpdates.fetch_and (~(maskUnityToClip | 64u));
    contQInitial.armed.store (false);
    unityToClipPending.armed.store (false);
    replacingState.store (false);
    clearUndoHistory();

    recomputeAllGainTargets();
    updateAllBands();
    resetRequested.store (true);
}
} // namespace oxlade
