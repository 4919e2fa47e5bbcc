// Host state: parameters, editor properties, single-control bypass flags, the calibration
// offset and the A/B slots; migration of older states; editor settings remembered per process.

#include "core/OxladeEQProcessor.h"
#include "core/StateMigration.h"
#include "core/StateSanitise.h"
#include "core/XmlInput.h"

namespace oxlade
{
namespace
{
    /** One process-wide copy of the editor settings new instances start from. */
    struct RememberedUiSettings
    {
        std::atomic<bool> remembered{ false };
        std::atomic<int> uiScalePercent{ 100 }, uiFftSize{ 1 }, uiOctCorr{ 1 }, uiDbScale{ 12 }, uiFftViewCycle{ 0 };
        std::atomic<bool> uiEqCurveExpanded{ false }, uiEqKnobVisible{ true }, uiLanguageJa{ false }, uiHelpMode{ false },
            uiPeakMode{ false }, uiFftEnabled{ true };
    };

    RememberedUiSettings& rememberedUi()
    {
        static RememberedUiSettings settings;
        return settings;
    }

    /** The parameter entries of a state alone: root properties (editor settings and markers a
        restored state or preset may have left behind) are not part of a parameter state. */
    juce::ValueTree parameterEntriesOnly (const juce::ValueTree& state)
    {
        auto copy = state.createCopy();
        copy.removeAllProperties (nullptr);
        return copy;
    }

    template <typename T>
    void copyAtomic (std::atomic<T>& to, const std::atomic<T>& from)
    {
        to.store (from.load());
    }

} // namespace

void readEditorProperties (const juce::ValueTree& tree, EditorProperties& ui)
{
    readInt (tree, "uiScalePercent", ui.uiScalePercent);
    readBool (tree, "uiEqCurveExpanded", ui.uiEqCurveExpanded);
    readBool (tree, "uiEqKnobVisible", ui.uiEqKnobVisible);
    readBool (tree, "uiLanguageJa", ui.uiLanguageJa);
    readBool (tree, "uiHelpMode", ui.uiHelpMode);
    readBool (tree, "uiPeakMode", ui.uiPeakMode);
    readBool (tree, "uiFftEnabled", ui.uiFftEnabled);
    readInt (tree, "uiFftSize", ui.uiFftSize);
    readInt (tree, "uiOctCorr", ui.uiOctCorr);
    readInt (tree, "uiDbScale", ui.uiDbScale);
    readInt (tree, "uiFftViewCycle", ui.uiFftViewCycle);
    readBool (tree, "editWhileBypassed", ui.editWhileBypassed);
    readBool (tree, "knobHoverGlow", ui.knobHoverGlow);
}

uint32_t OxladeEQProcessor::encodeMuteFlags() const noexcept
{
    uint32_t bits = 0;
    bits |= driveBypassed.load() ? 1u : 0u;
    bits |= expansionBypassed.load() ? 2u : 0u;
    bits |= clipperDriveBypassed.load() ? 4u : 0u;
    for (size_t i = 0; i < 8; ++i)
        bits |= bandGainBypassed[i].load() ? (1u << (3 + i)) : 0u;
    bits |= lecfBypassed.load() ? (1u << 11) : 0u;
    return bits;
}

void OxladeEQProcessor::decodeMuteFlags (uint32_t bits) noexcept
{
    driveBypassed.store ((bits & 1u) != 0);
    expansionBypassed.store ((bits & 2u) != 0);
    clipperDriveBypassed.store ((bits & 4u) != 0);
    for (size_t i = 0; i < 8; ++i)
        bandGainBypassed[i].store ((bits & (1u << (3 + i))) != 0);
    lecfBypassed.store ((bits & (1u << 11)) != 0);
}

juce::ValueTree OxladeEQProcessor::createStateTree()
{
    auto tree = parameterEntriesOnly (parameters.copyState());
    // A "presetAB" move whose slot switch is still queued is not saved as done: the live values
    // are still the active slot's, and stored under the other slot they would overwrite it.
    if (auto entry = tree.getChildWithProperty ("id", ParamID::presetAB); entry.isValid())
        entry.setProperty ("value", activeSlot.load() ? 1.0f : 0.0f, nullptr);
    tree.setProperty ("clipperV2", 1, nullptr);
    tree.setProperty ("uiScalePercent", ui.uiScalePercent.load(), nullptr);
    tree.setProperty ("uiEqCurveExpanded", ui.uiEqCurveExpanded.load(), nullptr);
    tree.setProperty ("uiEqKnobVisible", ui.uiEqKnobVisible.load(), nullptr);
    tree.setProperty ("uiLanguageJa", ui.uiLanguageJa.load(), nullptr);
    tree.setProperty ("uiHelpMode", ui.uiHelpMode.load(), nullptr);
    tree.setProperty ("uiPeakMode", ui.uiPeakMode.load(), nullptr);
    tree.setProperty ("uiFftEnabled", ui.uiFftEnabled.load(), nullptr);
    tree.setProperty ("uiFftSize", ui.uiFftSize.load(), nullptr);
    tree.setProperty ("uiOctCorr", ui.uiOctCorr.load(), nullptr);
    tree.setProperty ("uiDbScale", ui.uiDbScale.load(), nullptr);
    tree.setProperty ("uiFftViewCycle", ui.uiFftViewCycle.load(), nullptr);
    tree.setProperty ("editWhileBypassed", ui.editWhileBypassed.load(), nullptr);
    tree.setProperty ("refCalInDb", (double) refCalInDb.load(), nullptr);
    tree.setProperty ("muteFlags", (int) encodeMuteFlags(), nullptr);
    tree.setProperty ("knobHoverGlow", ui.knobHoverGlow.load(), nullptr);

    // The saved active slot is the live state; the stored slot members are left alone.
    auto slotA = slotStateA, slotB = slotStateB;
    (activeSlot.load() ? slotB : slotA) = parameters.copyState();
    for (auto [type, slot] : { std::pair<const char*, juce::ValueTree*>{ "abSlotA", &slotA }, { "abSlotB", &slotB } })
    {
        if (!slot->isValid())
            continue;
        juce::ValueTree child (type);
        child.appendChild (parameterEntriesOnly (*slot), nullptr);
        tree.appendChild (child, nullptr);
    }
    tree.setProperty ("abPresetNameA", slotPresetNameA, nullptr);
    tree.setProperty ("abPresetNameB", slotPresetNameB, nullptr);
    return tree;
}

void OxladeEQProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Hosts save from threads of their own: the slots must not change half-way through.
    const juce::ScopedLock sl (stateLock);
    if (auto xml = createStateTree().createXml())
        copyXmlToBinary (*xml, destData);
}

juce::int64 OxladeEQProcessor::nonParameterStateDigest()
{
    // The host knows its parameters, and the slot in use is saved as the live parameters: what
    // is left is the root's properties and the other slot.
    auto tree = createStateTree();
    for (int i = tree.getNumChildren(); --i >= 0;)
        if (const auto type = tree.getChild (i).getType(); type != juce::Identifier (activeSlot.load() ? "abSlotA" : "abSlotB"))
            tree.removeChild (i, nullptr);
    return tree.toXmlString().hashCode64();
}

void OxladeEQProcessor::noteStateEdited()
{
    {
        const juce::ScopedLock sl (stateLock);
        const auto digest = nonParameterStateDigest();
        if (digest == reportedStateDigest)
            return;
        reportedStateDigest = digest;
    }
    // VST3: IComponentHandler2::setDirty; LV2: a state:StateChanged notification; CLAP: the
    // host state extension's mark_dirty.
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

void OxladeEQProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    restoreState (data, sizeInBytes);
}

bool OxladeEQProcessor::restoreState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return false;
    auto xml = xmlFromStateData (data, sizeInBytes);
    // Exact tag: hasTagName ignores case, and another root type must never become the state.
    if (xml == nullptr || xml->getTagName() != parameterStateType)
        return false;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (!tree.isValid())
        return false;

    const bool legacy = migrateState (tree);

    const ReportEchoFilter::HostRestoreScope hostRestore;
    const juce::ScopedLock sl (stateLock);
    // Counted as a wholesale replacement before anything is applied, so the audio thread holds
    // every new value (the bypass flags below included) until the fade's bottom, even when the
    // restore runs on a host thread while blocks are processed.
    const WholesaleChange wholesale (*this);
    readEditorProperties (tree, ui);
    if (tree.hasProperty ("refCalInDb"))
        refCalInDb.store ((float) sanitisedValue ((double) tree.getProperty ("refCalInDb"), -refCalLimitDb, refCalLimitDb, 0.0));
    if (tree.hasProperty ("muteFlags"))
        decodeMuteFlags ((uint32_t) (int) tree.getProperty ("muteFlags"));

    // Every root property has been read into its member; none belongs to the parameter state.
    // (Leaving some behind would only make the next save differ from the state just restored.)

    auto takeSlot = [this, &tree, legacy] (const char* type, juce::ValueTree& slot) {
        auto child = tree.getChildWithName (type);
        if (!child.isValid())
            return;
        auto copy = child.getChild (0).createCopy();
        tree.removeChild (child, nullptr);
        // A slot holds a parameter state; an element of another type is not one.
        if (copy.isValid() && copy.getType().toString() == parameterStateType)
        {
            migrateLegacyIds (copy);
            if (legacy)
                swapLegacyClipperChoice (copy);
            slot = sanitisedParameterState (copy, parameters, parameterStateType);
        }
    };
    takeSlot ("abSlotA", slotStateA);
    takeSlot ("abSlotB", slotStateB);

    if (tree.hasProperty ("abPresetNameA"))
        slotPresetNameA = tree.getProperty ("abPresetNameA").toString();
    if (tree.hasProperty ("abPresetNameB"))
        slotPresetNameB = tree.getProperty ("abPresetNameB").toString();
    tree.removeAllProperties (nullptr);

    bool slotB = false;
    for (const auto& child : tree)
        if (child.getProperty ("id").toString() == ParamID::presetAB)
            slotB = (double) child.getProperty ("value") > 0.5;
    activeSlot.store (slotB);
    currentPresetId = (slotB ? slotPresetIdB : slotPresetIdA).load();

    // Everything is restored, the protected parameters included; every gain target, band and
    // EQ-in state is recomputed (a state may differ only in a bypass flag).
    replaceParameterState (tree, {});
    (slotB ? slotStateB : slotStateA) = parameters.copyState();
    // The host made this state: it has nothing to be told about it.
    reportedStateDigest = nonParameterStateDigest();
    return true;
}

//==============================================================================
void OxladeEQProcessor::rememberUiSettings()
{
    auto& r = rememberedUi();
    copyAtomic (r.uiScalePercent, ui.uiScalePercent);
    copyAtomic (r.uiEqCurveExpanded, ui.uiEqCurveExpanded);
    copyAtomic (r.uiEqKnobVisible, ui.uiEqKnobVisible);
    copyAtomic (r.uiLanguageJa, ui.uiLanguageJa);
    copyAtomic (r.uiHelpMode, ui.uiHelpMode);
    copyAtomic (r.uiPeakMode, ui.uiPeakMode);
    copyAtomic (r.uiFftEnabled, ui.uiFftEnabled);
    copyAtomic (r.uiFftSize, ui.uiFftSize);
    copyAtomic (r.uiOctCorr, ui.uiOctCorr);
    copyAtomic (r.uiDbScale, ui.uiDbScale);
    copyAtomic (r.uiFftViewCycle, ui.uiFftViewCycle);
    r.remembered.store (true);
}

void OxladeEQProcessor::applyRememberedUiSettings()
{
    auto& r = rememberedUi();
    if (!r.remembered.load())
        return;
    copyAtomic (ui.uiScalePercent, r.uiScalePercent);
    copyAtomic (ui.uiEqCurveExpanded, r.uiEqCurveExpanded);
    copyAtomic (ui.uiEqKnobVisible, r.uiEqKnobVisible);
    copyAtomic (ui.uiLanguageJa, r.uiLanguageJa);
    copyAtomic (ui.uiHelpMode, r.uiHelpMode);
    copyAtomic (ui.uiPeakMode, r.uiPeakMode);
    copyAtomic (ui.uiFftEnabled, r.uiFftEnabled);
    copyAtomic (ui.uiFftSize, r.uiFftSize);
    copyAtomic (ui.uiOctCorr, r.uiOctCorr);
    copyAtomic (ui.uiDbScale, r.uiDbScale);
    copyAtomic (ui.uiFftViewCycle, r.uiFftViewCycle);
}
} // namespace oxlade
