/*
 * Builds the strip of controls along the top of the editor and keeps it in step with the
 * processor. The constructor styles each control, ties bypass and polarity to their parameters
 * through button attachments, and creates watchers so that a parameter change from anywhere snaps
 * the matching control. Clicks change parameters as host gestures or call processor actions, the
 * slot and preset actions inside undo steps. The preset list is built twice over from the same
 * scan, as combo items and as menu rows that share the same ids. resized lays everything out from
 * a 1140-unit design width, and the icon-only buttons are painted over their children.
 */
#include "editor/TopBar.h"

#include "core/FactoryPresets.h"
#include "core/PresetFiles.h"
#include "editor/CustomLookAndFeel.h"
#include "editor/ParameterEdits.h"

namespace oxlade
{
namespace
{
    // Each row pairs a parameter with its "B" counterpart. copyChannels copies the first column
    // into the second when copyDirection is 0 and the second into the first otherwise.
    const char* const copyPairs[13][2] = {
        { "lfStep", "lfStepB" },
        { "lfGain", "lfGainB" },
        { "lfShelf", "lfShelfB" },
        { "lmfFreq", "lmfFreqB" },
        { "lmfGain", "lmfGainB" },
        { "lmfQ", "lmfQB" },
        { "hmfFreq", "hmfFreqB" },
        { "hmfGain", "hmfGainB" },
        { "hmfQ", "hmfQB" },
        { "hfStep", "hfStepB" },
        { "hfGain", "hfGainB" },
        { "hfShelf", "hfShelfB" },
        { "eqOn", "eqOnB" },
    };

    // These are the two colours of the mode toggle's second segment, switched by
    // updateEngineDisplay according to whether hybridMode is at its boost index.
    const juce::Colour hybridColour (0xff2f9fe0), boostColour (0xffe53935);

    // This falls back to the id itself when the parameter is missing, so a screen-reader title is
    // never left empty.
    juce::String paramName (OxladeEQProcessor& p, const char* id)
    {
        if (auto* param = p.parameters.getParameter (id))
            return param->getName (64);
        return id;
    }

    void styleBarButton (juce::TextButton& b)
    {
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1e1e1e));
        b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2f9fe0));
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff0f0f0));
        b.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff0f0f0f));
        b.getProperties().set ("blueBorder", true);
        b.setTooltip ({});
    }

    // Used only to build the undo and redo icon paths, which are parsed once into statics on the
    // first paint.
    juce::Path parsePathData (const char* svg)
    {
        return juce::Drawable::parseSVGPath (svg);
    }
} // namespace

// The strings passed to these buttons also become their component names. For the icon buttons the
// text is cleared below, because drawIcons paints their faces.
TopBar::TopBar (OxladeEQProcessor& p)
    : bypass ("BYP")
    , polarity (juce::String (juce::CharPointer_UTF8 ("\xc3\x98")))
    , undo (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\xb6")))
    , redo (juce::String (juce::CharPointer_UTF8 ("\xe2\x86\xb7")))
    , presetSave ("S")
    , presetLoad ("L")
    , copyAB ("A>B")
    , copyLR ("L>R")
    , oversample ("1x")
    , helpToggle ("?")
    , settings (juce::String (juce::CharPointer_UTF8 ("\xe2\x9a\x99")))
    , processor (p)
{
    // Opaque is safe to declare because paint fills the whole bar.
    setOpaque (true);
    auto& state = processor.parameters;

    // copyAB and copyLR are cast so the initializer list has a single element type. The oversample
    // button and the slide toggles are styled separately.
    for (auto* b : { &bypass, &polarity, &undo, &redo, &presetSave, &presetLoad, static_cast<juce::TextButton*> (&copyAB), static_cast<juce::TextButton*> (&copyLR), &helpToggle, &settings })
    {
        styleBarButton (*b);
        addAndMakeVisible (*b);
    }
    for (auto* b : { &bypass, &polarity, &undo, &redo, &presetSave, &presetLoad, &helpToggle, &settings })
        b->setButtonText ({});

    // Clicking must toggle the state, because the attachments map the toggle state onto the
    // parameter and helpToggle's onClick reads the state that the click just flipped.
    bypass.setClickingTogglesState (true);
    polarity.setClickingTogglesState (true);
    helpToggle.setClickingTogglesState (true);
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, ParamID::bypass, bypass);
    polarityAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, ParamID::polarity, polarity);

    // Icon-only buttons are named for screen readers by their parameter or action.
    bypass.setTitle (paramName (processor, ParamID::bypass));
    polarity.setTitle (paramName (processor, ParamID::polarity));
    undo.setTitle ("Undo");
    redo.setTitle ("Redo");
    presetSave.setTitle ("Save Preset");
    presetLoad.setTitle ("Load Preset");
    helpToggle.setTitle ("Help");
    settings.setTitle ("Settings");
    preset.setTitle ("Preset");
    presetAB.setTitle (paramName (processor, ParamID::presetAB));
    copyAB.setTitle ("Copy A/B slot");
    meterMode.setTitle ("Meter Mode");
    mode.setTitle (paramName (processor, ParamID::mode));
    msStereoMode.setTitle (paramName (processor, ParamID::msStereoMode));
    copyLR.setTitle ("Copy EQ channel");
    oversample.setTitle (paramName (processor, ParamID::oversample));
    // Parameter controls read the parameter's own text to screen readers.
    auto announce = [&state] (const char* id) -> std::function<juce::String()> {
        // A missing parameter yields nullptr, so that toggle falls back to reading its lit
        // segment's label.
        if (auto* param = state.getParameter (id))
            return [param] { return param->getCurrentValueAsText(); };
        return nullptr;
    };
    presetAB.accessibleValue = announce (ParamID::presetAB);
    mode.accessibleValue = announce (ParamID::mode);
    msStereoMode.accessibleValue = announce (ParamID::msStereoMode);
    oversample.accessibleValue = announce (ParamID::oversample);

    // Undo and redo go straight through the processor's undo manager. The resulting undo-manager
    // change then re-dims these buttons through changeListenerCallback.
    undo.onClick = [this] {
        processor.undoManager.undo();
        processor.noteStateEdited();
    };
    redo.onClick = [this] {
        processor.undoManager.redo();
        processor.noteStateEdited();
    };
    helpToggle.onClick = [this] {
        if (onHelpToggled)
            onHelpToggled (helpToggle.getToggleState());
    };
    settings.onClick = [this] {
        if (onSettings)
            onSettings();
    };
    // beforeSettingsChange runs first, through settleTypedValues, so the owner can settle pending
    // edits before a preset file is written or read.
    presetSave.onClick = [this] {
        settleTypedValues();
        processor.savePresetWithDialog();
    };
    presetLoad.onClick = [this] {
        settleTypedValues();
        processor.loadPresetWithDialog();
    };

    // Preset selector.
    preset.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff0d0d0d));
    preset.setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff2f9fe0));
    preset.getProperties().set ("fontHeightOverride", 14);
    preset.clickHandler = [this] {
        if (onPresetMenu)
            onPresetMenu();
    };
    // Id 0 means no item is selected (text only), which does not choose a preset. Programmatic
    // selections elsewhere use dontSendNotification, so only a person's choice reaches
    // choosePreset.
    preset.onChange = [this] {
        if (preset.getSelectedId() != 0)
            choosePreset (preset.getSelectedId(), preset.getText());
    };
    addAndMakeVisible (preset);

    // A/B slots.
    presetAB.labels = { "A", "B", {}, {} };
    presetAB.segmentColours[0] = juce::Colour (0xff4fc3f7);
    presetAB.segmentColours[1] = juce::Colour (0xffff9800);
    presetAB.textColour = juce::Colour (0xffddddee);
    // The slot switch is one undo step. The highlight then animates to the slot the processor
    // reports, not to a guess made before the switch.
    presetAB.onClicked = [this] {
        settleTypedValues();
        performAsUndoStep (processor, [this] { processor.switchToSlot (!processor.isSlotBActive()); });
        processor.noteStateEdited();
        refreshSlotDisplay (true);
    };
    addAndMakeVisible (presetAB);
    copyAB.getProperties().set ("fontHeightOverride", 14);
    // This copies the active slot over the other one, B into A while B is active, as a single undo
    // step.
    copyAB.onClick = [this] {
        settleTypedValues();
        performAsUndoStep (processor, [this] {
            if (processor.isSlotBActive())
                processor.copySlotBToA();
            else
                processor.copySlotAToB();
        });
    };

    // Meter mode.
    meterMode.labels = { "Peak", "RMS", {}, {} };
    meterMode.segmentColours[0] = juce::Colour (0xff4fc3f7);
    meterMode.segmentColours[1] = juce::Colour (0xffff9800);
    meterMode.textColour = juce::Colour (0xfff0f0f0);
    // Meter mode is not a parameter: the toggle flips itself, and the owner learns the mode
    // through onMeterModeChanged, where true means Peak (segment 0).
    meterMode.onClicked = [this] {
        meterMode.setTarget (meterMode.targetIndex == 0 ? 1 : 0);
        if (onMeterModeChanged)
            onMeterModeChanged (meterMode.targetIndex == 0);
    };
    addAndMakeVisible (meterMode);

    // Engine selector.
    mode.labels = { "Standard", "Hybrid", {}, {} };
    mode.segmentColours[0] = juce::Colour (0xff4fc3f7);
    mode.segmentColours[1] = hybridColour;
    mode.textColour = juce::Colour (0xfff0f0f0);
    // This uses onSegmentClicked rather than onClicked, because the engine logic needs to know
    // which of the two segments was pressed.
    mode.onSegmentClicked = [this] (int k) { engineSegmentClicked (k); };
    addAndMakeVisible (mode);

    // L/R - M/S.
    msStereoMode.labels = { "L/R", "M/S", {}, {} };
    msStereoMode.segmentColours[0] = juce::Colour (0xff4fc3f7);
    msStereoMode.segmentColours[1] = juce::Colour (0xffda2c35);
    msStereoMode.textColour = juce::Colour (0xfff0f0f0);
    msStereoMode.onClicked = [this] {
        // The new mode is read from the highlight before it moves. The msWatcher then snaps to the
        // same index when the parameter change arrives.
        const bool toMs = msStereoMode.targetIndex == 0;
        msStereoMode.setTarget (toMs ? 1 : 0);
        setParameterAsGesture (processor.parameters, ParamID::msStereoMode, toMs ? 1.0f : 0.0f);
        updateCopyLRText();
    };
    addAndMakeVisible (msStereoMode);

    copyLR.getProperties().set ("fontHeightOverride", 14);
    copyLR.onClick = [this] { copyChannels(); };

    oversample.getProperties().set ("slideToggleButton", true);
    oversample.getProperties().set ("fontHeightOverride", 13);
    oversample.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0d0d0d));
    oversample.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff0d0d0d));
    // The cycle direction d comes from the oversample button and may be negative.
    oversample.onCycle = [this] (int d) { cycleOversampling (d); };
    addAndMakeVisible (oversample);

    // Watchers: every change, from anywhere, updates the bar.
    modeWatcher = watchParameter (state, ParamID::mode, [this] (float) { updateEngineDisplay (false); });
    // watchParameter sends an initial update, so each of these callbacks also runs once here
    // during construction, bringing the control up to date with the current parameter values.
    hybridModeWatcher = watchParameter (state, ParamID::hybridMode, [this] (float) { updateEngineDisplay (false); });
    // A change from outside the bar snaps the highlight at once, reading any value above 0.5 as
    // M/S.
    msWatcher = watchParameter (state, ParamID::msStereoMode, [this] (float v) {
        msStereoMode.snapTo (v > 0.5f ? 1 : 0);
        updateCopyLRText();
    });
    // The copy button is disabled while stereo link is on.
    linkWatcher = watchParameter (state, ParamID::stereoLink, [this] (float) { updateCopyLREnabled(); });
    oversampleWatcher = watchParameter (state, ParamID::oversample, [this] (float) { updateOversampleText(); });
    presetABWatcher = watchParameter (state, ParamID::presetAB, [this] (float v) {
        // The processor follows "presetAB" itself; a change from the host may arrive here first.
        if ((v > 0.5f) != processor.isSlotBActive())
            processor.switchToSlot (v > 0.5f);
        refreshSlotDisplay (false);
    });

    // These establish the initial display for values that have no watcher, or whose watcher ran
    // before the preset list existed.
    refreshPresetList();
    refreshSlotDisplay (false);
    updateOversampleText();
    updateCopyLRText();
    updateCopyLREnabled();
    setMeterModeDisplay (processor.ui.uiPeakMode.load());
    helpToggle.setToggleState (processor.ui.uiHelpMode.load(), juce::dontSendNotification);
    // Registered here and removed in the destructor. The direct call that follows dims the buttons
    // to match the history at startup.
    processor.undoManager.addChangeListener (this);
    changeListenerCallback (nullptr);
}

TopBar::~TopBar() { processor.undoManager.removeChangeListener (this); }

void TopBar::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Dimmed, not disabled: the keyboard still reaches them in the focus order.
    const bool canUndo = processor.undoManager.canUndo(), canRedo = processor.undoManager.canRedo();
    // Skip the repaint when the dimming already matches what the undo manager reports, since this
    // listener fires on every undo-manager change.
    if (canUndo == !looksDisabled (undo) && canRedo == !looksDisabled (redo))
        return;
    undo.getProperties().set ("nothingToDo", !canUndo);
    redo.getProperties().set ("nothingToDo", !canRedo);
    repaint();
}

// This matches the visual order from left to right: the left group as placed in resized, then the
// right group read from mode to settings.
std::vector<juce::Component*> TopBar::focusOrder()
{
    return { &bypass, &polarity, &undo, &redo, &preset, &presetSave, &presetLoad, &presetAB, &copyAB, &meterMode, &mode, &msStereoMode, &copyLR, &oversample, &helpToggle, &settings };
}

//==============================================================================
void TopBar::engineSegmentClicked (int k)
{
    // The highlight starts moving to the pressed segment at once, before any parameter changes.
    if (k != mode.targetIndex)
    {
        mode.targetIndex = k;
        mode.startAnimation();
    }
    auto& state = processor.parameters;
    if (k == 0)
    {
        setParameterAsGesture (state, ParamID::mode, 0.0f);
        return;
    }
    // Pressing Hybrid while already in hybrid flips hybridMode between 1 and 2 (an index of 0
    // becomes 1). Arriving from Standard keeps a stored 1 or 2 and only turns 0 into 1. For
    // example, mode 1 with hybridMode 1 becomes hybridMode 2, shown as "Boost Hybrid".
    const int modeBefore = parameterIndex (state, ParamID::mode, 1);
    const int hybridBefore = parameterIndex (state, ParamID::hybridMode, 2);
    // While these gestures run, the watcher callbacks see engineClickPending and animate instead
    // of snapping. The setter restores the flag when the function returns.
    const juce::ScopedValueSetter<bool> fromClick (engineClickPending, true);
    setParameterAsGesture (state, ParamID::mode, 1.0f);
    if (modeBefore == 1)
        setParameterAsGesture (state, ParamID::hybridMode, hybridBefore == 1 ? 2.0f : 1.0f);
    else if (hybridBefore == 0)
        setParameterAsGesture (state, ParamID::hybridMode, 1.0f);
    updateEngineDisplay (true);
}

void TopBar::updateEngineDisplay (bool fromClick)
{
    auto& state = processor.parameters;
    // The second segment's label and colour follow hybridMode. Any non-zero mode index lights
    // segment 1.
    const bool boost = parameterIndex (state, ParamID::hybridMode, 2) == 2;
    mode.labels[1] = boost ? "Boost Hybrid" : "Hybrid";
    mode.segmentColours[1] = boost ? boostColour : hybridColour;
    const int target = juce::jmin (mode.segmentCount - 1, parameterIndex (state, ParamID::mode, 1) != 0 ? 1 : 0);
    // After a click the highlight animates, and it is repainted in any case because the label or
    // colour may have changed. Changes from elsewhere snap.
    if (fromClick || engineClickPending)
    {
        if (target != mode.targetIndex)
            mode.setTarget (target);
        mode.repaint();
    }
    else
        mode.snapTo (target);
}

void TopBar::cycleOversampling (int d)
{
    const int current = parameterIndex (processor.parameters, ParamID::oversample, 2);
    // The double modulo keeps the result in 0..2 for a negative d. For example, current 0 with d
    // −1 gives -1 % 3 = −1, then +3 = 2, then % 3 = 2, which is "4x".
    setParameterAsGesture (processor.parameters, ParamID::oversample, (float) (((current + d) % 3 + 3) % 3));
    updateOversampleText();
}

void TopBar::updateOversampleText()
{
    // parameterIndex clamps to 0..2, so indexing both arrays cannot run past their three entries.
    const int i = parameterIndex (processor.parameters, ParamID::oversample, 2);
    static const char* const texts[] = { "1x", "2x", "4x" };
    const juce::Colour colours[] = { juce::Colour (0xfff0f0f0).withAlpha (0.5f), juce::Colour (0xff4fc3f7), juce::Colour (0xffe53935) };
    oversample.setButtonText (texts[i]);
    oversample.setColour (juce::TextButton::textColourOffId, colours[i]);
    oversample.setColour (juce::TextButton::textColourOnId, colours[i]);
    oversample.announceValueChange();
}

void TopBar::copyChannels()
{
    settleTypedValues();
    // A new undo transaction starts before the thirteen parameter copies.
    processor.undoManager.beginNewTransaction();
    auto& state = processor.parameters;
    for (const auto& pair : copyPairs)
    {
        const char* from = pair[copyDirection == 0 ? 0 : 1];
        const char* to = pair[copyDirection == 0 ? 1 : 0];
        // Each target receives the source's current real value. A missing target is skipped by
        // setParameterAsGesture.
        setParameterAsGesture (state, to, parameterValue (state, from));
    }
}

void TopBar::setCopyDirection (int direction)
{
    // Any direction is clamped to 0 or 1 before the button text is rebuilt.
    copyDirection = juce::jlimit (0, 1, direction);
    updateCopyLRText();
}

void TopBar::updateCopyLRText()
{
    const bool ms = parameterValue (processor.parameters, ParamID::msStereoMode) > 0.5f;
    // In L/R mode, direction 1 reads "R>L" and direction 0 reads "L>R". In M/S mode, direction 1
    // reads "M>S" and direction 0 reads "S>M". The description repeats the text for screen
    // readers.
    copyLR.setButtonText (ms ? (copyDirection == 1 ? "M>S" : "S>M") : (copyDirection == 1 ? "R>L" : "L>R"));
    copyLR.setDescription (copyLR.getButtonText());
}

void TopBar::updateCopyLREnabled()
{
    copyLR.setEnabled (parameterValue (processor.parameters, ParamID::stereoLink) <= 0.5f);
}

void TopBar::setMonoLayout (bool mono) { msStereoMode.setEnabled (!mono); }

void TopBar::setHelpButtonState (bool on) { helpToggle.setToggleState (on, juce::dontSendNotification); }

// Snapping does not run onClicked, so setting the display does not report the mode back to the
// owner.
void TopBar::setMeterModeDisplay (bool peak) { meterMode.snapTo (peak ? 0 : 1); }

// This only forwards to beforeSettingsChange when one is set. The bar itself holds no typed
// values.
void TopBar::settleTypedValues()
{
    if (beforeSettingsChange)
        beforeSettingsChange();
}

void TopBar::refreshSlotDisplay (bool animate)
{
    const bool slotB = processor.isSlotBActive();
    if (animate)
        presetAB.setTarget (slotB ? 1 : 0);
    else
        presetAB.snapTo (slotB ? 1 : 0);
    // The copy button's text and description follow the active slot.
    copyAB.setButtonText (slotB ? "B > A" : "A > B");
    copyAB.setDescription (copyAB.getButtonText());

    const auto name = processor.getSlotPresetName (slotB);
    const int id = (slotB ? processor.slotPresetIdB : processor.slotPresetIdA).load();
    // A stored name wins over the stored id. Selecting by the item's exact text keeps the
    // selection right after ids have shifted. A name that matches no item is shown as bare text,
    // with no item selected.
    if (name.isNotEmpty())
    {
        // The slot's name: select the item that carries it, else show the text alone.
        for (int i = 0; i < preset.getNumItems(); ++i)
            if (preset.getItemText (i) == name)
            {
                preset.setSelectedItemIndex (i, juce::dontSendNotification);
                return;
            }
        preset.setText (name, juce::dontSendNotification);
    }
    else
        preset.setSelectedId (id, juce::dontSendNotification);
}

void TopBar::choosePreset (int id, const juce::String& text)
{
    settleTypedValues();
    // Selecting without a notification keeps onChange from calling back into choosePreset. The
    // name falls back to the selector's text when the caller gives none.
    preset.setSelectedId (id, juce::dontSendNotification);
    const auto name = text.isNotEmpty() ? text : preset.getText();
    performAsUndoStep (processor, [&] { processor.selectPreset (id, name); });
    refreshSlotDisplay (false);
}

//==============================================================================
void TopBar::scanFolder (const juce::File& folder, const juce::String& prefix, std::vector<OptionsMenu::Item>& menuRows, int& nextId)
{
    // Sorting by full path, ignoring case, keeps the menu order independent of the order the file
    // system lists entries in.
    auto sorted = [] (juce::Array<juce::File> files) {
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0; });
        return files;
    };
    for (const auto& sub : sorted (folder.findChildFiles (juce::File::findDirectories, false, "*")))
    {
        // Subfolders come first, and each is scanned recursively with its name added to the
        // prefix. The combo item reads "sub/name", while the submenu row shows the bare name. A
        // folder that yields no listed preset at any depth gets no submenu.
        if (sub.isSymbolicLink()) // never entered: a link may loop back or lead into the whole home
            continue;
        std::vector<OptionsMenu::Item> subRows;
        scanFolder (sub, prefix + sub.getFileName() + "/", subRows, nextId);
        if (!subRows.empty())
            menuRows.push_back (OptionsMenu::Item::makeSubmenu (sub.getFileName(), std::move (subRows)));
    }
    for (const auto& file : sorted (folder.findChildFiles (juce::File::findFiles, false, juce::String ("*.") + presetFileExtension)))
    {
        const auto name = file.getFileNameWithoutExtension();
        if (!isListedPresetName (name))
            continue;
        // nextId is shared across the whole recursion, so ids stay unique. files gets exactly one
        // entry per item added here, in id order, so the n-th file belongs to
        // firstPresetFileItemId + n.
        const int id = nextId++;
        const auto text = prefix + name;
        preset.addItem (text, id);
        preset.files.add (file);
        menuRows.push_back (OptionsMenu::Item::makeAction (
            name, [this, id, text] { choosePreset (id, text); }, false, id));
    }
}

void TopBar::addFactoryPresets()
{
    // The read-only bank, after the user's files (a name shared with an older user file finds
    // the user's file first), under its own heading.
    const auto& bank = factoryPresets();
    // An empty bank adds neither the heading nor the separator and submenu.
    if (bank.empty())
        return;
    preset.addSectionHeading ("Factory Presets");
    std::vector<OptionsMenu::Item> rows;
    for (size_t i = 0; i < bank.size(); ++i)
    {
        // Factory ids are firstFactoryPresetItemId plus the bank index, so they stay stable
        // however many user files exist.
        const int id = firstFactoryPresetItemId + (int) i;
        const auto name = bank[i].name;
        preset.addItem (name, id);
        rows.push_back (OptionsMenu::Item::makeAction (
            name, [this, id, name] { choosePreset (id, name); }, false, id));
    }
    presetMenuItems.push_back (OptionsMenu::Item::makeSeparator());
    presetMenuItems.push_back (OptionsMenu::Item::makeSubmenu ("Factory Presets", std::move (rows)));
}

void TopBar::refreshPresetList()
{
    // The previous id is kept so that a renumbered selection can be detected after the rebuild.
    const int previousId = preset.getSelectedId();
    // The active slot's preset as the processor names it (a save may just have renamed it),
    // else what the selector showed.
    auto previousText = processor.getSlotPresetName (processor.isSlotBActive());
    if (previousText.isEmpty())
        previousText = preset.getText();

    // Clearing without a notification keeps onChange from choosing a preset while the list is
    // empty.
    preset.clear (juce::dontSendNotification);
    preset.files.clear();
    presetMenuItems.clear();

    // The list order is: the two defaults, then a separator and the scanned user files (only if
    // any were found), then the factory section.
    preset.addItem ("User Default", userDefaultItemId);
    preset.addItem ("Factory Default", factoryDefaultItemId);
    presetMenuItems.push_back (OptionsMenu::Item::makeAction (
        "User Default", [this] { choosePreset (userDefaultItemId, "User Default"); }, false, userDefaultItemId));
    presetMenuItems.push_back (OptionsMenu::Item::makeAction (
        "Factory Default", [this] { choosePreset (factoryDefaultItemId, "Factory Default"); }, false, factoryDefaultItemId));

    std::vector<OptionsMenu::Item> scanned;
    int nextId = firstPresetFileItemId;
    const auto folder = OxladeEQProcessor::presetFolder();
    if (folder.isDirectory())
        scanFolder (folder, {}, scanned, nextId);
    if (!scanned.empty())
    {
        presetMenuItems.push_back (OptionsMenu::Item::makeSeparator());
        for (auto& row : scanned)
            presetMenuItems.push_back (std::move (row));
    }
    addFactoryPresets();

    // With no remembered text nothing is reselected, so the selector is left empty.
    if (previousText.isEmpty())
        return;
    for (int i = 0; i < preset.getNumItems(); ++i)
        if (preset.getItemText (i) == previousText)
        {
            preset.setSelectedItemIndex (i, juce::dontSendNotification);
            const int id = preset.getItemId (i);
            // File ids shift when files are added or removed. For example, saving "Bright" moves
            // "Warm" from firstPresetFileItemId to the next id. The processor's current id and the
            // active slot's id are updated under the state lock to match.
            if (id != previousId)
            {
                const juce::ScopedLock sl (processor.getStateLock());
                processor.currentPresetId = id;
                (processor.isSlotBActive() ? processor.slotPresetIdB : processor.slotPresetIdA) = id;
            }
            return;
        }
}

void TopBar::registerHelp (const HelpTexts::Sink& sink)
{
    // Every control in focusOrder is registered under a help key.
    const std::pair<juce::Component*, const char*> pairs[] = {
        { &bypass, "bypass" },
        { &polarity, "polarity" },
        { &undo, "undo" },
        { &redo, "redo" },
        { &preset, "preset" },
        { &presetSave, "presetSave" },
        { &presetLoad, "presetLoad" },
        { &presetAB, "presetAB" },
        { &copyAB, "copyAB" },
        { &meterMode, "meterMode" },
        { &mode, "mode" },
        { &msStereoMode, "msStereoMode" },
        { &copyLR, "copyLR" },
        { &oversample, "oversample" },
        { &helpToggle, "helpToggle" },
        { &settings, "settings" },
    };
    for (const auto& [component, key] : pairs)
        HelpTexts::registerControl (sink, *component, key);
}

//==============================================================================
void TopBar::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0d0d0d));
    g.setColour (juce::Colour (0xff2f9fe0).withAlpha (0.7f));
    // This draws a one-pixel blue rule along the bottom edge.
    g.fillRect (0, getHeight() - 1, getWidth(), 1);
}

void TopBar::resized()
{
    // All slots are in design units scaled by u = width / 1140. At 2280 wide u is 2, so bypass's
    // 36-unit slot starting at 8 becomes bounds x 16 + 4 = 20, width 72 − 8 = 64, y 12 and height
    // 56.
    const double u = getWidth() / 1140.0;
    auto r = [u] (double v) { return juce::roundToInt (v * u); };
    const int y = r (6), h = r (28), inset = r (2);
    auto place = [&] (juce::Component& c, int x, int slot) { c.setBounds (x + inset, y, slot - 2 * inset, h); };

    // The left group is laid out from x 8 towards the right, and a nullptr slot is only a gap. The
    // group ends at 663 design units.
    int x = r (8);
    auto next = [&] (juce::Component* c, double slot) {
        const int w = r (slot);
        if (c != nullptr)
            place (*c, x, w);
        x += w;
    };
    next (&bypass, 36);
    next (&polarity, 36);
    next (nullptr, 8);
    next (&undo, 36);
    next (&redo, 36);
    next (nullptr, 8);
    next (&preset, 200);
    next (nullptr, 8);
    next (&presetSave, 36);
    next (&presetLoad, 36);
    next (nullptr, 8);
    next (&presetAB, 60);
    next (&copyAB, 45);
    next (nullptr, 18);
    next (&meterMode, 84);

    // The right group is laid out leftward from the right edge and starts at 700 design units,
    // which leaves a 37-unit margin for per-slot rounding.
    int right = getWidth() - r (8);
    auto prev = [&] (juce::Component* c, double slot) {
        const int w = r (slot);
        right -= w;
        if (c != nullptr)
            place (*c, right, w);
    };
    prev (&settings, 30);
    prev (&helpToggle, 30);
    prev (&oversample, 38);
    prev (nullptr, 18);
    prev (&copyLR, 48);
    prev (nullptr, 6);
    prev (&msStereoMode, 64);
    prev (nullptr, 18);
    prev (&mode, 180);

    // The font is 14 at 1140 wide and reaches its cap of 20 at about 1629 wide. The typeface stays
    // null unless the custom look and feel supplies one, in which case the toggles use their
    // default font.
    const float fontHeight = juce::jlimit (9.0f, 20.0f, (float) (14.0 * u));
    juce::Typeface::Ptr face;
    if (auto* lf = dynamic_cast<CustomLookAndFeel*> (&getLookAndFeel()))
        face = lf->regularTypeface;
    for (auto* t : { &presetAB, &meterMode, &mode, &msStereoMode })
    {
        t->fontHeight = fontHeight;
        t->typeface = face;
    }
}

// Icons are drawn after the children so they sit on top of the buttons' faces.
void TopBar::paintOverChildren (juce::Graphics& g) { drawIcons (g); }

void TopBar::drawIcons (juce::Graphics& g)
{
    // Icons and their strokes grow with the window (18 pixels at most at 100 %).
    const float scale = juce::jmax (1.0f, (float) getWidth() / 1140.0f);
    const juce::PathStrokeType stroke (1.5f * scale, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    auto iconSquare = [scale] (const juce::Component& b) {
        // The icon side is 52% of the button height, kept between 10 and 18 × scale. A 28-pixel
        // button gives about 14.6, and a 56-pixel one gives about 29.1.
        const float s = juce::jlimit (10.0f, 18.0f * scale, 0.52f * (float) b.getHeight());
        return juce::Rectangle<float> (s, s).withCentre (b.getBounds().toFloat().getCentre());
    };
    auto colourFor = [] (const juce::Button& b) { return b.getToggleState() ? juce::Colours::white : juce::Colour (0xfff0f0f0); };
    // Disabled buttons, and buttons dimmed as having nothing to do, are drawn at 40% alpha.
    auto alphaFor = [] (const juce::Component& b) { return b.isEnabled() && !looksDisabled (b) ? 1.0f : 0.4f; };

    // Power.
    {
        const auto sq = iconSquare (bypass);
        const float s = sq.getWidth(), radius = 0.45f * s;
        const auto c = sq.getCentre();
        juce::Path p;
        // JUCE measures arc angles clockwise from twelve o'clock, so 63° to 297° leaves a 126° gap
        // at the top. The stem then runs down through that gap.
        p.addCentredArc (c.x, c.y, radius, radius, 0.0f, juce::degreesToRadians (63.0f), juce::degreesToRadians (297.0f), true);
        p.startNewSubPath (c.x, c.y - 1.15f * radius);
        p.lineTo (c.x, c.y - 0.2f * radius);
        g.setColour (colourFor (bypass).withMultipliedAlpha (alphaFor (bypass)));
        g.strokePath (p, stroke);
    }
    // Phase.
    {
        const auto sq = iconSquare (polarity);
        const float r = 0.42f * sq.getWidth();
        const auto c = sq.getCentre();
        juce::Path p;
        p.addEllipse (c.x - r, c.y - r, 2 * r, 2 * r);
        // Since 0.707 is about cos 45°, both ends of the slash lie on the circle, from lower left
        // to upper right.
        p.startNewSubPath (c.x - 0.707f * r, c.y + 0.707f * r);
        p.lineTo (c.x + 0.707f * r, c.y - 0.707f * r);
        g.setColour (colourFor (polarity).withMultipliedAlpha (alphaFor (polarity)));
        g.strokePath (p, stroke);
    }
    // Save and load: an arrow into (or out of) a tray.
    for (auto* b : { &presetSave, &presetLoad })
    {
        const auto sq = iconSquare (*b);
        const float s = sq.getWidth(), x0 = sq.getX(), y0 = sq.getY(), cx = sq.getCentreX();
        const bool down = b == &presetSave;
        // The save arrow points down into the tray and the load arrow points up out of it. arm is
        // 0.3 s at 45°, so the arrowhead arms slope back towards the tail.
        const float tipY = y0 + (down ? 0.6f : 0.1f) * s, tailY = y0 + (down ? 0.1f : 0.6f) * s;
        const float arm = 0.3f * s * 0.7071f;
        juce::Path p;
        p.startNewSubPath (cx, tailY);
        p.lineTo (cx, tipY);
        p.startNewSubPath (cx - arm, tipY + (down ? -arm : arm));
        p.lineTo (cx, tipY);
        p.lineTo (cx + arm, tipY + (down ? -arm : arm));
        // The tray is an open-topped outline from 0.7 s down to the bottom edge.
        p.startNewSubPath (x0 + 0.15f * s, y0 + 0.7f * s);
        p.lineTo (x0 + 0.15f * s, y0 + 0.95f * s);
        p.lineTo (x0 + 0.85f * s, y0 + 0.95f * s);
        p.lineTo (x0 + 0.85f * s, y0 + 0.7f * s);
        g.setColour (colourFor (*b).withMultipliedAlpha (alphaFor (*b)));
        g.strokePath (p, stroke);
    }
    // Gear.
    {
        const auto sq = iconSquare (settings);
        const float outer = 0.48f * sq.getWidth(), root = 0.65f * outer;
        const auto c = sq.getCentre();
        auto at = [&] (float radius, float degrees) {
            const float a = juce::degreesToRadians (degrees);
            return juce::Point<float> (c.x + radius * std::cos (a), c.y + radius * std::sin (a));
        };
        juce::Path p;
        // Each of the six teeth starts at 60° steps from the top (−90°). A tooth climbs from the
        // root circle to the outer circle at +18°, runs along it to +30°, drops back at +42°, and
        // meets the next tooth's start at +60°.
        for (int i = 0; i < 6; ++i)
        {
            const float gAngle = (float) i * 60.0f - 90.0f;
            const auto start = at (root, gAngle);
            if (i == 0)
                p.startNewSubPath (start);
            else
                p.lineTo (start);
            p.lineTo (at (outer, gAngle + 18.0f));
            p.lineTo (at (outer, gAngle + 30.0f));
            p.lineTo (at (root, gAngle + 42.0f));
            p.lineTo (at (root, gAngle + 60.0f));
        }
        p.closeSubPath();
        const float hub = 0.32f * outer;
        p.addEllipse (c.x - hub, c.y - hub, 2 * hub, 2 * hub);
        g.setColour (colourFor (settings));
        g.strokePath (p, stroke);
    }
    // Undo and redo.
    {
        // The static paths are parsed on the first paint and reused afterwards. Scaling to fit
        // keeps their proportions inside a box 62% of the button height, clamped to 12..22.
        static const juce::Path undoPath = parsePathData ("M12.5 8c-2.65 0-5.05.99-6.9 2.6L2 7v9h9l-3.62-3.62c1.39-1.16 3.16-1.88 5.12-1.88 3.54 0 6.55 2.31 7.6 5.5l2.37-.78C21.08 11.03 17.15 8 12.5 8z");
        static const juce::Path redoPath = parsePathData ("M18.4 10.6C16.55 8.99 14.15 8 11.5 8c-4.65 0-8.58 3.03-9.96 7.22L3.9 16c1.05-3.19 4.05-5.5 7.6-5.5 1.95 0 3.73.72 5.12 1.88L13 16h9V7l-3.6 3.6z");
        for (auto [button, path] : { std::pair<juce::TextButton*, const juce::Path*> (&undo, &undoPath), std::pair<juce::TextButton*, const juce::Path*> (&redo, &redoPath) })
        {
            const float side = juce::jlimit (12.0f, 22.0f, 0.62f * (float) button->getHeight());
            const auto box = juce::Rectangle<float> (side, side).withCentre (button->getBounds().toFloat().getCentre());
            g.setColour (colourFor (*button).withMultipliedAlpha (alphaFor (*button)));
            g.fillPath (*path, path->getTransformToScaleToFit (box, true));
        }
    }
    // Help.
    {
        // The "?" uses the same height formula as the slide toggles' labels, so it scales with
        // them.
        const float h = juce::jlimit (9.0f, 20.0f, 14.0f * (float) getWidth() / 1140.0f);
        juce::Typeface::Ptr face;
        if (auto* lf = dynamic_cast<CustomLookAndFeel*> (&getLookAndFeel()))
            face = lf->regularTypeface;
        g.setFont (CustomLookAndFeel::makeFont (face, h));
        g.setColour (juce::Colour (0xfff0f0f0));
        g.drawText ("?", helpToggle.getBounds(), juce::Justification::centred, false);
    }
}
} // namespace oxlade
