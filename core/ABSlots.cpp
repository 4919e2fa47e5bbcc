// A/B comparison: two slots of settings, switched and copied as wholesale state changes.

#include "core/OxladeEQProcessor.h"

namespace oxlade
{
namespace
{
    // Settings that belong to the session, not to a slot.
    const juce::StringArray slotProtectedIds{ "oversample", "presetAB", "bypass" };
} // namespace

// Replaces the live parameters with a copy of the given tree but keeps oversample, presetAB and
// bypass as they are. It does not touch the stored slots or their preset ids and names.
void OxladeEQProcessor::applySlotState (const juce::ValueTree& state)
{
    const juce::ScopedLock sl (stateLock);
    replaceParameterState (state.createCopy(), slotProtectedIds);
}

juce::ValueTree OxladeEQProcessor::getSlotState (bool slotB) const
{
    const juce::ScopedLock sl (stateLock);
    // Returns a copy, so the caller cannot change the stored slot through the tree it gets back.
    return (slotB ? slotStateB : slotStateA).createCopy();
}

juce::String OxladeEQProcessor::getSlotPresetName (bool slotB) const
{
    const juce::ScopedLock sl (stateLock);
    return slotB ? slotPresetNameB : slotPresetNameA;
}

void OxladeEQProcessor::switchToSlot (bool slotB)
{
    const juce::ScopedLock sl (stateLock);
    // Asking for the slot that is already active does nothing. switchingSlots stays set for the
    // rest of this call, so a nested call made during the switch returns at once.
    if (slotB == activeSlot.load() || switchingSlots)
        return;
    const juce::ScopedValueSetter<bool> guard (switchingSlots, true);

    (activeSlot.load() ? slotStateB : slotStateA) = parameters.copyState();
    (activeSlot.load() ? slotPresetIdB : slotPresetIdA) = currentPresetId.load();

    // Before this point, the slot being left has taken the live settings and preset id. Those two
    // lines pick their slot by activeSlot, so they must run before it changes.
    activeSlot.store (slotB);
    const auto target = (slotB ? slotStateB : slotStateA).createCopy();
    // An invalid tree means the slot was never filled. For example, the first switch to B copies
    // A's preset id and name into B and leaves the parameters as they are.
    if (!target.isValid())
    {
        // A slot never filled keeps the settings in force, and with them their preset's name.
        (slotB ? slotPresetIdB : slotPresetIdA) = (slotB ? slotPresetIdA : slotPresetIdB).load();
        (slotB ? slotPresetNameB : slotPresetNameA) = slotB ? slotPresetNameA : slotPresetNameB;
    }
    else
    {
        const WholesaleChange wholesale (*this);
        replaceParameterState (target, slotProtectedIds, slotB ? 1 : 0);
    }

    // Moves the host's "presetAB" when the switch came from the editor; after a swap it is
    // already there and the host is not told again.
    if (auto* p = parameters.getParameter (ParamID::presetAB); p != nullptr && (p->getValue() > 0.5f) != slotB)
        p->setValueNotifyingHost (slotB ? 1.0f : 0.0f);

    // The current preset id follows the slot now active, including an id just copied across for a
    // slot that was never filled.
    currentPresetId = (slotB ? slotPresetIdB : slotPresetIdA).load();
}

void OxladeEQProcessor::copySlotAToB()
{
    const ReportedEdit edit (*this);
    const juce::ScopedLock sl (stateLock);
    // While A is active, its stored tree may lag the live settings, so it is refreshed first. If A
    // was never filled, the tree copy is skipped, but the preset id and name are still copied.
    if (!activeSlot.load())
        slotStateA = parameters.copyState();
    if (slotStateA.isValid())
        slotStateB = slotStateA.createCopy();
    slotPresetIdB = slotPresetIdA.load();
    slotPresetNameB = slotPresetNameA;

    // Only when B is active does the copy change what is heard: the live parameters are replaced
    // with B's new state.
    if (activeSlot.load())
    {
        currentPresetId = slotPresetIdB.load();
        if (slotStateB.isValid())
        {
            const WholesaleChange wholesale (*this);
            replaceParameterState (slotStateB.createCopy(), slotProtectedIds);
        }
    }
}

// Mirror of copySlotAToB with A and B swapped.
void OxladeEQProcessor::copySlotBToA()
{
    const ReportedEdit edit (*this);
    const juce::ScopedLock sl (stateLock);
    if (activeSlot.load())
        slotStateB = parameters.copyState();
    if (slotStateB.isValid())
        slotStateA = slotStateB.createCopy();
    slotPresetIdA = slotPresetIdB.load();
    slotPresetNameA = slotPresetNameB;

    if (!activeSlot.load())
    {
        currentPresetId = slotPresetIdA.load();
        if (slotStateA.isValid())
        {
            const WholesaleChange wholesale (*this);
            replaceParameterState (slotStateA.createCopy(), slotProtectedIds);
        }
    }
}

OxladeEQProcessor::SessionState OxladeEQProcessor::captureSession()
{
    const juce::ScopedLock sl (stateLock);
    // Everything is read under stateLock, so the live tree, slots, names, ids, active slot and
    // mute flags all come from one moment.
    return { parameters.copyState(), slotStateA.createCopy(), slotStateB.createCopy(), slotPresetNameA, slotPresetNameB, slotPresetIdA.load(), slotPresetIdB.load(), currentPresetId.load(), activeSlot.load(), encodeMuteFlags() };
}

void OxladeEQProcessor::restoreSession (const SessionState& s)
{
    const juce::ScopedLock sl (stateLock);
    // Keeps any switchToSlot made during the restore from running.
    const juce::ScopedValueSetter<bool> guard (switchingSlots, true);
    const WholesaleChange wholesale (*this);
    slotStateA = s.slotA.createCopy();
    slotStateB = s.slotB.createCopy();
    slotPresetNameA = s.nameA;
    slotPresetNameB = s.nameB;
    slotPresetIdA = s.idA;
    slotPresetIdB = s.idB;
    currentPresetId = s.current;
    activeSlot.store (s.slotBActive);
    // The live tree is applied last, once activeSlot and the slots are in place. Unlike a slot
    // load, presetAB comes back from the session too.
    decodeMuteFlags (s.muteFlags);
    // Bypass and oversampling belong to the session; no editor action undone here moved them.
    replaceParameterState (s.live.createCopy(), { ParamID::oversample, ParamID::bypass }, s.slotBActive ? 1 : 0);
}
} // namespace oxlade
