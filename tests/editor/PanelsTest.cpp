// Top bar, Mic/Line panel, bottom bar, options menu and help texts: the behaviour rules of each
// control, checked through the controls and the parameters they drive.

#include "EditorTestAccess.h"
#include "core/FactoryPresets.h"
#include "editor/HelpTexts.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

using namespace oxlade;
using oxlade::test::drainMessages;
using oxlade::test::EditorHarness;
using oxlade::test::mouseEvent;
using oxlade::test::set;
using oxlade::test::value;
using Access = oxlade::EditorTestAccess;

// Pressing the second segment of the engine selector always ends in mode 1. Which hybridMode it
// picks depends on the state before the press, so the steps below run in order, each starting
// where the last one left off.
TEST (TopBar, EngineSelectorClickRule)
{
    EditorHarness h (100, false, true);
    auto& p = *h.processor;
    auto& bar = Access::topBar (*h.editor);

    // Starting from mode 0 with hybridMode 0 makes the first press take the path with nothing
    // remembered, which the first step expects to land on Hybrid (1, 1).
    set (p, "mode", 0);
    set (p, "hybridMode", 0);
    // Standard with hybridMode OFF -> Hybrid; the lit segment toggles Hybrid <-> Boost Hybrid.
    const struct
    {
        float mode, hybrid;
        const char* label;
    } steps[] = { { 1, 1, "Hybrid" }, { 1, 2, "Boost Hybrid" }, { 1, 1, "Hybrid" } };
    for (const auto& step : steps)
    {
        // drainMessages delivers the work the press left on the message queue, so the parameter
        // and label checks see its full effect.
        bar.mode.press (1);
        drainMessages();
        EXPECT_EQ (value (p, "mode"), step.mode);
        EXPECT_EQ (value (p, "hybridMode"), step.hybrid);
        EXPECT_EQ (bar.mode.labels[1], step.label);
    }
    // After the third step hybridMode is 1, so this is the plain Hybrid colour; the Boost Hybrid
    // colour is checked at the end of the test.
    EXPECT_EQ (bar.mode.segmentColours[1], juce::Colour (0xff2f9fe0));

    // From Standard with Boost Hybrid remembered, a click keeps Boost Hybrid (red).
    bar.mode.press (0);
    // Setting hybridMode while mode stays 0 does not switch the engine, as the next check
    // confirms; it only leaves Boost Hybrid waiting for the next press.
    set (p, "hybridMode", 2);
    EXPECT_EQ (value (p, "mode"), 0.0f);
    bar.mode.press (1);
    drainMessages();
    EXPECT_EQ (value (p, "mode"), 1.0f);
    EXPECT_EQ (value (p, "hybridMode"), 2.0f);
    EXPECT_EQ (bar.mode.labels[1], "Boost Hybrid");
    EXPECT_EQ (bar.mode.segmentColours[1], juce::Colour (0xffe53935));
}

// Indices 0, 1 and 2 read "1x", "2x" and "4x". A left click steps forward and wraps from index 2
// back to 0, and a right click steps back, as the two cycles from index 2 show.
TEST (TopBar, OversamplingCyclesBothWays)
{
    EditorHarness h (100, false, true);
    auto& p = *h.processor;
    auto& bar = Access::topBar (*h.editor);
    set (p, "oversample", 2);
    EXPECT_EQ (bar.oversample.getButtonText(), "4x");
    bar.oversample.cycle (CycleButton::directionFor (juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (value (p, "oversample"), 0.0f);
    EXPECT_EQ (bar.oversample.getButtonText(), "1x");
    set (p, "oversample", 2);
    bar.oversample.cycle (CycleButton::directionFor (juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (value (p, "oversample"), 1.0f);
    EXPECT_EQ (bar.oversample.getButtonText(), "2x");
    // A Ctrl-click counts as direction -1, the same as a right click.
    EXPECT_EQ (CycleButton::directionFor (juce::ModifierKeys::ctrlModifier), -1);
}

// The copy button names the source and then the target. Channel 1 is M in M/S and R in L/R, so
// selecting it gives "M>S" or "R>L", and channel 0 gives the reverse. The button is disabled while
// stereoLink is on.
TEST (TopBar, CopyLRFollowsLinkModeAndChannel)
{
    EditorHarness h (100, false, true);
    auto& p = *h.processor;
    auto& bar = Access::topBar (*h.editor);
    auto& mic = Access::micLine (*h.editor);

    set (p, "stereoLink", 1);
    EXPECT_FALSE (bar.copyLR.isEnabled());
    set (p, "stereoLink", 0);
    EXPECT_TRUE (bar.copyLR.isEnabled());

    const struct
    {
        float ms;
        int channel;
        const char* text;
    } cases[] = { { 1, 1, "M>S" }, { 1, 0, "S>M" }, { 0, 0, "L>R" }, { 0, 1, "R>L" } };
    for (const auto& c : cases)
    {
        set (p, "msStereoMode", c.ms);
        mic.selectChannel (c.channel);
        EXPECT_EQ (bar.copyLR.getButtonText(), c.text) << c.ms << " " << c.channel;
    }

    // Channel B to A: all thirteen pairs, undone in one step. The shelves default to on, so
    // channel B's is turned off to make its copy visible.
    set (p, "lmfGainB", 6.0f);
    set (p, "hfShelfB", 0.0f);
    // Channel A's LMF gain is zeroed so that reading 6 afterwards can only come from channel B's
    // copy.
    set (p, "lmfGain", 0.0f);
    ASSERT_EQ (value (p, "hfShelf"), 1.0f);
    // With the history cleared, canUndo being false after one undo proves the whole copy of all
    // pairs was a single undo step.
    p.undoManager.clearUndoHistory();
    // With channel 1 selected, the button copies from channel 1 (the B parameters) onto channel 0.
    mic.selectChannel (1);
    bar.copyLR.triggerClick();
    drainMessages();
    EXPECT_EQ (value (p, "lmfGain"), 6.0f);
    EXPECT_EQ (value (p, "hfShelf"), 0.0f);
    EXPECT_TRUE (p.undoManager.undo());
    EXPECT_EQ (value (p, "lmfGain"), 0.0f);
    EXPECT_EQ (value (p, "hfShelf"), 1.0f);
    EXPECT_FALSE (p.undoManager.canUndo());
}

// Mono layout is set on the top bar and on the Mic/Line panel separately. The stereo controls turn
// disabled, with the link button also dimmed to alpha 0.4, and switching back to stereo enables
// them again.
TEST (TopBar, MonoDisablesStereoControls)
{
    EditorHarness h (100, false, true);
    auto& bar = Access::topBar (*h.editor);
    auto& mic = Access::micLine (*h.editor);
    bar.setMonoLayout (true);
    mic.setMono (true);
    EXPECT_FALSE (bar.msStereoMode.isEnabled());
    EXPECT_FALSE (mic.stereoLinkButton.isEnabled());
    EXPECT_FLOAT_EQ (mic.stereoLinkButton.getAlpha(), 0.4f);
    EXPECT_FALSE (mic.expansionKnob.isEnabled());
    EXPECT_FALSE (mic.captions[3].isEnabled());
    bar.setMonoLayout (false);
    mic.setMono (false);
    EXPECT_TRUE (bar.msStereoMode.isEnabled());
    EXPECT_TRUE (mic.expansionKnob.isEnabled());
}

// Points OXLADE_DATA_DIR at a fresh temporary directory, so the preset folder the harness uses,
// and the files written into it, lie there. The earlier value is put back and the directory
// removed at the end.
TEST (TopBar, PresetListShowsSubFoldersAndHidesNestedUserDefault)
{
    // A TemporaryFile only names an unused path; createDirectory turns that path into the
    // directory used as the data root.
    juce::TemporaryFile tempDir;
    const auto root = tempDir.getFile();
    root.createDirectory();
    const auto previous = juce::SystemStats::getEnvironmentVariable ("OXLADE_DATA_DIR", {});
    setenv ("OXLADE_DATA_DIR", root.getFullPathName().toRawUTF8(), 1);
    {
        // The harness lives in an inner block, so the editor and processor are destroyed before
        // the variable is restored and the directory deleted.
        EditorHarness h (100, false, true);
        const auto folder = OxladeEQProcessor::presetFolder();
        folder.getChildFile ("Drums").createDirectory();
        // Writes three files: one in a subfolder, a User Default nested in that subfolder, and one
        // at the top. Each holds just an empty parameter element.
        for (auto name : { "Drums/Kick.hlpd", "Drums/User Default.hlpd", "Vocal.hlpd" })
            folder.getChildFile (name).replaceWithText ("<Parameters/>");

        auto& bar = Access::topBar (*h.editor);
        bar.refreshPresetList();
        juce::StringArray texts;
        for (int i = 0; i < bar.preset.getNumItems(); ++i)
            texts.add (bar.preset.getItemText (i));
        // The user's files keep their ids; the factory bank follows under its own heading.
        const auto& bank = factoryPresets();
        // The combo box lists four user entries followed by every factory preset, and the nested
        // User Default is not among them. Removing the bank's range leaves the four entries to
        // compare in order.
        ASSERT_EQ (texts.size(), 4 + (int) bank.size());
        texts.removeRange (4, (int) bank.size());
        EXPECT_EQ (texts, juce::StringArray ({ "User Default", "Factory Default", "Drums/Kick", "Vocal" }));
        // User files are numbered in list order from 1001, so Drums/Kick at index 2 has id 1001
        // and Vocal has 1002.
        EXPECT_EQ (bar.preset.getItemId (2), 1001);
        for (size_t i = 0; i < bank.size(); ++i)
        {
            EXPECT_EQ (bar.preset.getItemText (4 + (int) i), bank[i].name);
            EXPECT_EQ (bar.preset.getItemId (4 + (int) i), firstFactoryPresetItemId + (int) i);
        }

        // The menu rows are: 0 User Default, 1 Factory Default, 2 separator, 3 the Drums submenu
        // holding only Kick, 4 Vocal, 5 separator, and 6 the Factory Presets submenu, whose
        // children start at the first factory id.
        const auto& rows = bar.presetMenuItems;
        ASSERT_EQ (rows.size(), 7u);
        EXPECT_EQ (rows[5].type, OptionsMenu::Item::separatorType);
        EXPECT_EQ (rows[6].type, OptionsMenu::Item::submenuType);
        EXPECT_EQ (rows[6].text, "Factory Presets");
        ASSERT_EQ (rows[6].children.size(), bank.size());
        EXPECT_EQ (rows[6].children[0].id, firstFactoryPresetItemId);
        EXPECT_EQ (rows[2].type, OptionsMenu::Item::separatorType);
        EXPECT_EQ (rows[3].type, OptionsMenu::Item::submenuType);
        EXPECT_EQ (rows[3].text, "Drums");
        ASSERT_EQ (rows[3].children.size(), 1u);
        EXPECT_EQ (rows[3].children[0].text, "Kick");
        EXPECT_EQ (rows[4].text, "Vocal");

        // The preset menu opens below the selector, as wide as it, with the current preset ticked.
        h.processor->currentPresetId = 1002;
        // Id 1002 is Vocal, which sits at menu row 4, so that row is ticked and the User Default
        // row at 0 is not.
        h.editor->showPresetMenu();
        auto& menu = Access::presetMenu (*h.editor);
        EXPECT_TRUE (menu.isVisible());
        EXPECT_EQ (menu.getWidth(), bar.preset.getWidth());
        EXPECT_TRUE (menu.items[4].ticked);
        EXPECT_FALSE (menu.items[0].ticked);
        menu.close();
    }
    // Puts the earlier value back before the temporary directory and its preset files are deleted.
    setenv ("OXLADE_DATA_DIR", previous.toRawUTF8(), 1);
    root.deleteRecursively();
}

// Checks which channel the EQ edits across stereo modes. Linked always means channel 0 with both
// channel buttons disabled. Unlinked, each mode brings back the channel last selected in it,
// starting on 1 in M/S and on 0 in L/R.
TEST (MicLinePanel, StereoLinkAndChannelMemory)
{
    EditorHarness h (100, false, true);
    auto& p = *h.processor;
    auto& mic = Access::micLine (*h.editor);
    // Defaults: M/S and linked -> channel 0, buttons "M"/"S" disabled.
    set (p, "msStereoMode", 1);
    set (p, "stereoLink", 1);
    EXPECT_EQ (mic.selectedChannel, 0);
    EXPECT_FALSE (mic.firstChannelButton.isEnabled());
    EXPECT_EQ (mic.firstChannelButton.getButtonText(), "M");

    int reported = -1;
    // The callback records the channel the panel reports, so the click below can be shown to
    // report 1 even though the selection does not change.
    mic.onChannelSelected = [&] (int c) { reported = c; };
    set (p, "stereoLink", 0);
    EXPECT_EQ (mic.selectedChannel, 1); // M/S starts on the mid channel ("M", the B set)
    // In M/S the first button is "M", which is channel 1, so clicking it while already on 1 leaves
    // the selection where it is.
    mic.firstChannelButton.triggerClick();
    drainMessages();
    EXPECT_EQ (mic.selectedChannel, 1);
    EXPECT_EQ (reported, 1);
    mic.secondChannelButton.triggerClick(); // "S" -> channel 0
    drainMessages();
    EXPECT_EQ (mic.selectedChannel, 0);

    set (p, "msStereoMode", 0); // L/R remembers channel 0 (its start)
    EXPECT_EQ (mic.selectedChannel, 0);
    mic.secondChannelButton.triggerClick(); // "R"
    drainMessages();
    EXPECT_EQ (mic.selectedChannel, 1);
    set (p, "msStereoMode", 1);
    EXPECT_EQ (mic.selectedChannel, 0); // back to S, last edited in M/S
    set (p, "msStereoMode", 0);
    EXPECT_EQ (mic.selectedChannel, 1); // back to R
    // Linking forces channel 0. Unlinking again returns to the channel remembered for L/R, which
    // is 1 (R) after the click above.
    set (p, "stereoLink", 1);
    EXPECT_EQ (mic.selectedChannel, 0);
    set (p, "stereoLink", 0);
    EXPECT_EQ (mic.selectedChannel, 1);
}

// While unityToClip is on, the Clip Gain knob's minimum drops from 0 to -24. Switching it off
// restores the minimum and brings back the clipperDrive value held before it was switched on, so 6
// returns although -10 was set in between.
TEST (MicLinePanel, ClipGainMemoryAcrossUnityToClip)
{
    EditorHarness h (100, false, true);
    auto& p = *h.processor;
    auto& mic = Access::micLine (*h.editor);
    set (p, "unityToClip", 0);
    set (p, "clipperDrive", 6);
    set (p, "unityToClip", 1);
    EXPECT_EQ (mic.clipGainKnob.getMinimum(), -24.0);
    set (p, "clipperDrive", -10);
    set (p, "unityToClip", 0);
    EXPECT_EQ (mic.clipGainKnob.getMinimum(), 0.0);
    EXPECT_NEAR (value (p, "clipperDrive"), 6.0f, 0.01f);

    // A preset load in between leaves the value alone.
    set (p, "unityToClip", 1);
    set (p, "clipperDrive", 12);
    // Bumping presetGeneration stands for a preset load. After it, switching unityToClip off keeps
    // the current 3 instead of restoring an older value.
    p.presetGeneration++;
    set (p, "clipperDrive", 3);
    set (p, "unityToClip", 0);
    EXPECT_NEAR (value (p, "clipperDrive"), 3.0f, 0.01f);
}

// The Practical and Accurate buttons set clipper to 0 and 2 and act as a pair, with only the
// clicked one left lit. Each click starts from clipper 1, which neither button selects.
TEST (MicLinePanel, ClipperButtonsAndTexts)
{
    EditorHarness h (100, false, true);
    auto& p = *h.processor;
    auto& mic = Access::micLine (*h.editor);
    set (p, "clipper", 1);
    mic.practicalButton.triggerClick();
    drainMessages();
    EXPECT_EQ (value (p, "clipper"), 0.0f);
    set (p, "clipper", 1);
    mic.accurateButton.triggerClick();
    drainMessages();
    EXPECT_EQ (value (p, "clipper"), 2.0f);
    EXPECT_TRUE (mic.accurateButton.getToggleState());
    EXPECT_FALSE (mic.practicalButton.getToggleState());

    // The Drive knob shows OFF for a value as low as 0.03 and otherwise a whole-number percentage,
    // so 37.4 reads "37%".
    EXPECT_EQ (mic.driveKnob.getTextFromValue (0.03), "OFF");
    EXPECT_EQ (mic.driveKnob.getTextFromValue (37.4), "37%");
    // styleA values 0, 1 and 2 read Style B, Style A and Style BA, and one forward cycle from 2
    // wraps to 0.
    set (p, "styleA", 2);
    EXPECT_EQ (mic.styleButton.getButtonText(), "Style BA");
    mic.styleButton.cycle (1);
    drainMessages();
    EXPECT_EQ (value (p, "styleA"), 0.0f);
    EXPECT_EQ (mic.styleButton.getButtonText(), "Style B");
}

// Auto Input runs a three-second calibration counted in processed audio. Its button shows the time
// left and Auto Output is disabled while it runs; a second click cancels it and restores both
// buttons.
TEST (MicLinePanel, AutoInputCountdown)
{
    EditorHarness h (100, false, true);
    auto& p = *h.processor;
    auto& mic = Access::micLine (*h.editor);
    // The processor is prepared at 48 kHz with 480-sample blocks before the click, so the
    // countdown below is measured against that rate.
    p.prepareToPlay (48000.0, 480);
    mic.autoInputButton.triggerClick(); // a posted click, delivered by the message loop
    drainMessages();
    // The button's text is read after an explicit status update rather than waiting for the editor
    // to refresh it.
    mic.updateAutoGainStatus();
    EXPECT_EQ (mic.autoInputButton.getButtonText(), "Cal... 3.0s");
    EXPECT_FALSE (mic.autoOutputButton.isEnabled());

    juce::AudioBuffer<float> buffer (2, 480);
    juce::MidiBuffer midi;
    // The 100 blocks of 480 samples make the 48,000 samples of that second, which moves the
    // display from 3.0 s to 2.0 s. The phase advances 0.05 radians a sample, about 382 Hz at this
    // rate.
    for (int i = 0; i < 48000 / 480; ++i) // one second of a quiet sine
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 480; ++n)
                buffer.setSample (ch, n, 0.1f * std::sin (0.05f * (float) (i * 480 + n)));
        p.processBlock (buffer, midi);
    }
    mic.updateAutoGainStatus();
    EXPECT_EQ (mic.autoInputButton.getButtonText(), "Cal... 2.0s");
    mic.autoInputButton.triggerClick(); // cancels
    drainMessages();
    mic.updateAutoGainStatus();
    EXPECT_EQ (mic.autoInputButton.getButtonText(), "Auto Input");
    EXPECT_TRUE (mic.autoOutputButton.isEnabled());
    p.releaseResources();
}

// Starting at order 12 (4096 points), forward cycles report 13, then wrap to 11 and come back to
// 12; one backward cycle then shows 2048. setDisplayState moves the dB scale toggle straight to
// its segment and fires none of the bar's callbacks.
TEST (BottomBar, FftSizeCycleAndDisplayState)
{
    EditorHarness h (100, false, true);
    auto& bar = Access::bottom (*h.editor);
    std::vector<int> orders;
    int callbacks = 0;
    // Each reported order is collected; the other three callbacks only count calls, and the count
    // must stay 0 through the display-state calls.
    bar.onFftOrder = [&] (int o) { orders.push_back (o); };
    bar.onDbScale = [&] (int) { ++callbacks; };
    bar.onFftToggle = [&] (bool) { ++callbacks; };
    bar.onOctCorr = [&] (float) { ++callbacks; };
    for (int i = 0; i < 3; ++i)
        bar.fftSizeButton.cycle (1);
    EXPECT_EQ (orders, (std::vector<int>{ 13, 11, 12 }));
    EXPECT_EQ (bar.fftSizeButton.getButtonText(), "4096");
    bar.fftSizeButton.cycle (-1);
    EXPECT_EQ (bar.fftSizeButton.getButtonText(), "2048");

    const struct
    {
        int scale, segment;
    } cases[] = { { 4, 1 }, { 20, 2 }, { 3, 0 }, { 12, 2 } };
    for (const auto& c : cases)
    {
        // Each dB scale value selects a segment: 3 gives 0, 4 gives 1, and 12 and 20 give 2.
        // Position equals the target right after the call, so there is no movement left to wait
        // for.
        bar.setDisplayState (true, 1, 1, c.scale);
        EXPECT_EQ (bar.dbScaleToggle.targetIndex, c.segment) << c.scale;
        EXPECT_EQ (bar.dbScaleToggle.position, (float) c.segment);
    }
    EXPECT_EQ (callbacks, 0);
}

TEST (BottomBar, GainReductionReadout)
{
    EditorHarness h (100, false, true);
    auto& bar = Access::bottom (*h.editor);
    // setGr takes a level, kept in grLevel, and a reduction in dB shown with one decimal. A
    // reduction of 0.04 rounds to "0.0 dB" and is drawn in the off-white at half alpha instead of
    // on the colour scale.
    bar.setGr (0.04f / 6.0f, 0.04f);
    EXPECT_EQ (bar.grValue.getText(), "0.0 dB");
    EXPECT_EQ (bar.grValue.findColour (juce::Label::textColourId), juce::Colour (0xfff0f0f0).withAlpha (0.5f));

    bar.setGr (0.5f, 3.0f);
    EXPECT_EQ (bar.grValue.getText(), "3.0 dB");
    EXPECT_FLOAT_EQ (bar.grLevel, 0.5f);
    // d = -18, t = 18/24 = 0.75, weight 0.75^2.5 from 0xff4fc3f7 towards 0xfffdd835.
    const double w = std::pow (0.75, 2.5);
    // mix interpolates each colour channel linearly by w, about 0.487. For red, 0x4f (79) towards
    // 0xfd (253) gives 79 + 174 × 0.487 ≈ 163.8, with 1.0 of tolerance for 8-bit rounding.
    auto mix = [w] (int a, int b) { return (double) a + ((double) b - a) * w; };
    const auto c = bar.grValue.findColour (juce::Label::textColourId);
    EXPECT_NEAR (c.getRed(), mix (0x4f, 0xfd), 1.0);
    EXPECT_NEAR (c.getGreen(), mix (0xc3, 0xd8), 1.0);
    EXPECT_NEAR (c.getBlue(), mix (0xf7, 0x35), 1.0);
}

// The LECF field drags the lecfFreq parameter: a 100-pixel drag up or to the right from OFF (0)
// moves it to half its normalised range. A double-click resets it on the name and opens a text
// editor on the number, and a right-click toggles lecfBypassed.
TEST (BottomBar, LecfDragValue)
{
    EditorHarness h (100, false, true);
    auto& p = *h.processor;
    auto& bar = Access::bottom (*h.editor);
    ASSERT_NE (bar.lecfDrag, nullptr);
    auto& drag = *bar.lecfDrag;
    auto* param = p.parameters.getParameter ("lecfFreq");

    // Both drag directions start from the same value, so each must arrive at the same 0.5.
    for (bool sideways : { false, true })
    {
        param->setValueNotifyingHost (0.0f);
        EXPECT_EQ (drag.valueText(), "OFF");
        const juce::Point<float> start (40.0f, 10.0f);
        const auto end = sideways ? start + juce::Point<float> (100.0f, 0.0f) : start - juce::Point<float> (0.0f, 100.0f);
        // The drag and release events carry the press position as their mouse-down point, which
        // makes them one 100-pixel gesture from (40, 10).
        drag.mouseDown (mouseEvent (drag, start));
        drag.mouseDrag (mouseEvent (drag, end, juce::ModifierKeys::leftButtonModifier, start, 1, true));
        drag.mouseUp (mouseEvent (drag, end, juce::ModifierKeys::leftButtonModifier, start, 1, true));
        EXPECT_NEAR (param->getValue(), 0.5f, 1.0e-4f) << sideways;
        EXPECT_TRUE (drag.lastGestureWasDrag);
        // A double-click that ends a drag does nothing.
        drag.mouseDoubleClick (mouseEvent (drag, { 5.0f, 10.0f }));
        EXPECT_NEAR (param->getValue(), 0.5f, 1.0e-4f);
    }

    // A click (no drag) then a double-click on the name resets; on the number opens the editor.
    drag.mouseDown (mouseEvent (drag, { 5.0f, 10.0f }));
    drag.mouseUp (mouseEvent (drag, { 5.0f, 10.0f }));
    drag.mouseDoubleClick (mouseEvent (drag, { 5.0f, 10.0f }));
    EXPECT_NEAR (param->getValue(), param->getDefaultValue(), 1.0e-6f);
    // The number sits in the inner area, a margin of 0.9 font heights in from the right edge.
    const float margin = std::round (0.9f * drag.fontHeight);
    // Clicking 2 pixels inside that margin puts the double-click on the number, whereas x = 5 lies
    // on the name.
    drag.mouseDoubleClick (mouseEvent (drag, { (float) drag.getWidth() - margin - 2.0f, 10.0f }));
    EXPECT_NE (drag.getValueEditor(), nullptr);
    // The editor is cancelled and the queue drained, so the value is left unchanged before the
    // bypass checks.
    drag.cancelValueEditor();
    drainMessages();

    // Right-click toggles the bypass; without edit-while-bypassed the field is disabled.
    p.ui.editWhileBypassed = false;
    // The first right-click bypasses the filter and, with editWhileBypassed off, disables the
    // field; the second right-click undoes both.
    drag.mouseDown (mouseEvent (drag, { 5.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_TRUE (p.lecfBypassed.load());
    EXPECT_FALSE (drag.isEnabled());
    drag.mouseDown (mouseEvent (drag, { 5.0f, 10.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_FALSE (p.lecfBypassed.load());
    EXPECT_TRUE (drag.isEnabled());
}

// Picking a size in the Window Size submenu ticks only that row, resizes the editor and reopens
// the settings menu once the resize is processed. Closing the menu also hides its submenu.
TEST (OptionsMenu, SettingsMenuRadioRowsStayOpen)
{
    EditorHarness h (100, false, true);
    h.editor->showSettingsMenu();
    auto& menu = Access::settingsMenu (*h.editor);
    ASSERT_TRUE (menu.isVisible());
    int sizeRow = -1;
    // The row is found by its text rather than by a fixed index; the last row with that text wins.
    for (int i = 0; i < (int) menu.items.size(); ++i)
        if (menu.items[(size_t) i].text == "Window Size")
            sizeRow = i;
    ASSERT_GE (sizeRow, 0);
    menu.openSubmenu (sizeRow);
    auto* sub = menu.getSubmenu();
    ASSERT_NE (sub, nullptr);
    // The submenu has eight rows, with 100% (Default) at index 2, 125% at index 4, and 175% and
    // 200% as the last two.
    ASSERT_EQ (sub->items.size(), 8u);
    EXPECT_EQ (sub->items[2].text, "100% (Default)");
    EXPECT_EQ (sub->items[6].text, "175%");
    EXPECT_EQ (sub->items[7].text, "200%");
    EXPECT_TRUE (sub->items[2].ticked);
    sub->activate (4); // 125 %
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (sub->items[(size_t) i].ticked, i == 4);
    // The resize closed the menu; it opens again once the resize is done.
    drainMessages();
    EXPECT_TRUE (menu.isVisible());
    EXPECT_EQ (h.editor->getWidth(), 1425);
    menu.close();
    EXPECT_FALSE (sub->isVisible());
}

// Every help entry is one string: English, a blank line, then Japanese. The table must hold 52
// entries, all distinct, each with the split present after a non-empty English part.
TEST (HelpTexts, EveryRegisteredKeyHasDistinctEnglishAndJapanese)
{
    const auto& table = HelpTexts::table();
    EXPECT_EQ (table.size(), 52u);
    std::set<juce::String> texts;
    for (const auto& [key, combined] : table)
    {
        texts.insert (combined);
        const int split = combined.indexOf ("\n\n");
        ASSERT_GT (split, 0) << key;
        const auto en = combined.substring (0, split), ja = combined.substring (split + 2);
        bool kana = false;
        // The Japanese half must hold at least one character from U+3040 to U+30FF, the hiragana
        // and katakana blocks.
        for (auto c = ja.getCharPointer(); !c.isEmpty(); ++c)
            kana = kana || (*c >= 0x3040 && *c <= 0x30ff);
        EXPECT_TRUE (kana) << key;
        // The markup and the numbers are the same in both languages.
        EXPECT_EQ (en.contains ("{warn}"), ja.contains ("{warn}")) << key;
        EXPECT_EQ (en.contains ("{/warn}"), ja.contains ("{/warn}")) << key;
        juce::StringArray enNumbers, jaNumbers;
        // Keeping only digits and spaces turns each half into its numbers in order. Joined without
        // separators they must match, so a text naming 100 Hz and then 3 dB gives "1003" in either
        // language.
        enNumbers.addTokens (en.retainCharacters ("0123456789 "), " ", "");
        jaNumbers.addTokens (ja.retainCharacters ("0123456789 "), " ", "");
        enNumbers.removeEmptyStrings();
        jaNumbers.removeEmptyStrings();
        EXPECT_EQ (enNumbers.joinIntoString (""), jaNumbers.joinIntoString ("")) << key;
    }
    EXPECT_EQ (texts.size(), 52u);
}

// Help texts are mapped per control, and paired controls share one text. The LECF text in Japanese
// is taken and split into an ordinary segment and a warning segment.
TEST (HelpTexts, PanelsRegisterTheirKeysAndLecfShowsJapaneseWarning)
{
    EditorHarness h (100, true, true);
    const auto& map = Access::helpTexts (*h.editor);
    auto& bar = Access::topBar (*h.editor);
    auto& mic = Access::micLine (*h.editor);
    auto& bottom = Access::bottom (*h.editor);
    EXPECT_EQ (map.at (&bar.bypass), HelpTexts::lookup ("bypass"));
    EXPECT_EQ (map.at (&mic.practicalButton), map.at (&mic.accurateButton));
    EXPECT_EQ (map.at (&mic.firstChannelButton), map.at (&mic.secondChannelButton));
    EXPECT_EQ (map.at (&bottom.cpuCaption), map.at (&bottom.cpuValue));
    EXPECT_EQ (map.at (&bottom.grCaption), map.at (&bottom.grValue));

    // selectHelpLanguage with true returns the Japanese half; the check for "tames" below shows no
    // English text came along with it.
    const auto ja = HelpOverlay::selectHelpLanguage (map.at (bottom.lecfDrag.get()), true);
    EXPECT_TRUE (ja.startsWith (juce::String (juce::CharPointer_UTF8 ("Low End Clean Filter: \xe4\xbd\x8e\xe5\x9f\x9f"))));
    // parseHelpSegments cuts at the warn markup, giving two segments, the second of them marked as
    // the warning.
    const auto segments = HelpOverlay::parseHelpSegments (ja);
    ASSERT_EQ (segments.size(), 2);
    EXPECT_TRUE (segments[1].isWarning);
    EXPECT_FALSE (ja.contains ("tames"));
}

TEST (HelpTexts, PanelsRegisterEveryKeyOfTheTable)
{
    // Every one of the 52 texts belongs to a control, and every registered text is one of them.
    std::map<juce::String, juce::String> keyOfText;
    // The reverse map from text to key also proves the texts are distinct, since all 52 entries
    // survive as separate keys.
    for (const auto& [key, combined] : HelpTexts::table())
        keyOfText[combined] = key;
    ASSERT_EQ (keyOfText.size(), 52u);

    EditorHarness h (100, true, true);
    std::set<juce::String> registered;
    for (const auto& [component, combined] : Access::helpTexts (*h.editor))
    {
        // Each control's registered text must be one of the table's texts; a failure names the
        // control's title and the start of the text.
        const auto it = keyOfText.find (combined);
        ASSERT_NE (it, keyOfText.end()) << component->getTitle() << ": " << combined.substring (0, 40);
        registered.insert (it->second);
    }
    std::set<juce::String> all;
    for (const auto& [combined, key] : keyOfText)
        all.insert (key);
    std::vector<juce::String> missing;
    // set_difference needs both ranges sorted, which std::set gives. What remains are keys that no
    // control registered.
    std::set_difference (all.begin(), all.end(), registered.begin(), registered.end(), std::back_inserter (missing));
    EXPECT_TRUE (missing.empty()) << "unregistered: " << juce::StringArray (missing.data(), (int) missing.size()).joinIntoString (", ");
    EXPECT_EQ (registered, all);
}

// Splitting for line breaks makes each kanji or kana a piece of its own and keeps a Latin word
// whole. Small kana and closing punctuation stay with the character before them, and an opening
// bracket stays with what follows it.
TEST (HelpTexts, JapaneseBreaksBetweenCharactersButNotBeforeClosingPunctuation)
{
    auto u = [] (const char* t) { return juce::String (juce::CharPointer_UTF8 (t)); };
    const struct
    {
        const char* text;
        std::vector<const char*> pieces;
    } cases[] = {
        { "Drive sets the depth.", { "Drive sets the depth." } },
        { "特にDriveの設定が強い。", { "特", "に", "Drive", "の", "設", "定", "が", "強", "い。" } },
        { "「Drive」を上げ、ちょっと", { "「Drive」", "を", "上", "げ、", "ちょっ", "と" } },
        { "低域 100 Hz", { "低", "域 100 Hz" } }, // spaces are break points of their own
    };
    for (const auto& c : cases)
    {
        juce::StringArray expected;
        for (auto* piece : c.pieces)
            expected.add (u (piece));
        EXPECT_EQ (HelpOverlay::splitForLineBreaks (u (c.text)), expected) << c.text;
    }
}

// One editor is walked four ways: keyboard focus order, the title and value a screen reader gets,
// EQ rebinding when the channel changes, and arrow-key steps with their undo.
TEST (Accessibility, FocusOrderTitlesValuesAndKeyboardSteps)
{
    EditorHarness h (100, true, true);
    auto& e = *h.editor;
    auto& p = *h.processor;
    auto& bar = Access::topBar (e);
    auto& trims = Access::trims (e);
    auto& mic = Access::micLine (e);
    auto& eq = Access::eq (e);
    auto& bottom = Access::bottom (e);
    // Accessibility handlers exist only for components in a window, as in a host.
    e.addToDesktop (0);
    e.setVisible (true);
    ASSERT_NE (e.getPeer(), nullptr);
    // Unlinked L/R on channel 0 leaves every listed control enabled and names the channel buttons
    // Left and Right.
    set (p, "msStereoMode", 0.0f);
    set (p, "stereoLink", 0.0f);
    mic.selectChannel (0);
    drainMessages();

    // The whole keyboard order as a user meets it: top bar, trims, Mic/Line, the fold button
    // above the knobs, the EQ bands low to high, the curve's fold button, the bottom bar. A
    // control with a parameter is titled by the parameter's name and reads the parameter's text;
    // the others have a title of their own.
    struct Entry
    {
        juce::Component* control;
        const char* parameter;
        juce::String title;
    };
    // The knob and curve fold buttons are titled by their own current text, so their entries read
    // it at run time.
    const std::vector<Entry> entries = {
        { &bar.bypass, "bypass", {} },
        { &bar.polarity, "polarity", {} },
        { &bar.undo, nullptr, "Undo" },
        { &bar.redo, nullptr, "Redo" },
        { &bar.preset, nullptr, "Preset" }, // reads the preset's name as its value
        { &bar.presetSave, nullptr, "Save Preset" },
        { &bar.presetLoad, nullptr, "Load Preset" },
        { &bar.presetAB, "presetAB", {} },
        { &bar.copyAB, nullptr, "Copy A/B slot" },
        { &bar.meterMode, nullptr, "Meter Mode" },
        { &bar.mode, "mode", {} },
        { &bar.msStereoMode, "msStereoMode", {} },
        { &bar.copyLR, nullptr, "Copy EQ channel" },
        { &bar.oversample, "oversample", {} },
        { &bar.helpToggle, nullptr, "Help" },
        { &bar.settings, nullptr, "Settings" },
        { &trims.getInputKnob(), "inputTrim", {} },
        { &trims.getUnityButton(), nullptr, "Unity Gain / Ref Cal" },
        { &trims.getUnityToClipButton(), "unityToClip", {} },
        { &trims.getOutputKnob(), "outputTrim", {} },
        { &mic.autoInputButton, nullptr, "Auto Input" },
        { &mic.autoOutputButton, nullptr, "Auto Output" },
        { &mic.styleButton, "styleA", {} },
        { &mic.fltrButton, "fltr", {} },
        { &mic.driveKnob, "drive", {} },
        { &mic.expansionKnob, "analogExpansion", {} },
        { &mic.clipGainKnob, "clipperDrive", {} },
        { &mic.practicalButton, nullptr, "Clipper Mode: Practical (0dBFS)" },
        { &mic.accurateButton, nullptr, "Clipper Mode: Accurate (+33dBu)" },
        { &mic.stereoLinkButton, "stereoLink", {} },
        { &mic.firstChannelButton, nullptr, "Left channel" },
        { &mic.secondChannelButton, nullptr, "Right channel" },
        { &Access::knobToggle (e), nullptr, Access::knobToggle (e).getButtonText() },
        { eq.freqKnobs[0].get(), "lfStep", {} },
        { eq.gainKnobs[0].get(), "lfGain", {} },
        { &eq.lfShapeButton, "lfShelf", {} },
        { eq.freqKnobs[1].get(), "lmfFreq", {} },
        { eq.gainKnobs[1].get(), "lmfGain", {} },
        { eq.freqKnobs[2].get(), "hmfFreq", {} },
        { eq.gainKnobs[2].get(), "hmfGain", {} },
        { eq.freqKnobs[3].get(), "hfStep", {} },
        { eq.gainKnobs[3].get(), "hfGain", {} },
        { &eq.hfShapeButton, "hfShelf", {} },
        { &eq.eqInButton, "eqOn", {} },
        { &eq.contGainButton, "stepGain", {} },
        { &eq.contFreqButton, "stepFreq", {} },
        { &eq.contQButton, "contQ", {} },
        { &Access::curveToggle (e), nullptr, Access::curveToggle (e).getButtonText() },
        { &bottom.homeButton, nullptr, "Product page" },
        { &bottom.dbScaleToggle, nullptr, "Display scale" },
        { &bottom.fftButton, nullptr, "FFT" },
        { &bottom.fftSizeButton, nullptr, "FFT size" },
        { &bottom.octCorrButton, nullptr, "Octave slope correction" },
        { bottom.lecfDrag.get(), "lecfFreq", {} },
    };
    std::vector<juce::Component*> expected;
    for (const auto& entry : entries)
        expected.push_back (entry.control);

    // The keyboard traverser visits the controls in that order. Unlinked, every one of them is
    // enabled; linked, the disabled ones (copy L>R, the channel buttons) are passed over and the
    // rest keep their order.
    auto walk = [&] {
        // The traverser's full list is filtered down to the listed controls, so other focusable
        // components do not affect the compared order.
        auto traverser = e.createKeyboardFocusTraverser();
        std::vector<juce::Component*> walked;
        for (auto* c : traverser->getAllComponents (&e))
            if (std::find (expected.begin(), expected.end(), c) != expected.end())
                walked.push_back (c);
        return walked;
    };
    for (auto* c : expected)
        EXPECT_TRUE (c->isEnabled() && c->isShowing() && c->getWantsKeyboardFocus()) << c->getTitle();
    EXPECT_EQ (walk(), expected);
    // Linking disables copyLR and both channel buttons, three controls, which the traverser then
    // passes over.
    set (p, "stereoLink", 1.0f);
    std::vector<juce::Component*> enabledOnly;
    for (auto* c : expected)
        if (c->isEnabled())
            enabledOnly.push_back (c);
    EXPECT_EQ (enabledOnly.size(), expected.size() - 3);
    EXPECT_EQ (walk(), enabledOnly);
    set (p, "stereoLink", 0.0f);

    // What a screen reader says of each control. Values are checked off their defaults too.
    auto valueText = [] (juce::Component& c) {
        auto* value = c.getAccessibilityHandler()->getValueInterface();
        return value != nullptr ? value->getCurrentValueAsString() : juce::String ("<none>");
    };
    // These values move controls off their defaults, so a reading that never updates would fail.
    // stepFreq is switched off and back on so that it ends on through a change.
    set (p, "drive", 40.0f);
    set (p, "lmfGain", -4.0f);
    set (p, "oversample", 2.0f);
    set (p, "styleA", 1.0f);
    set (p, "stepFreq", 0.0f);
    set (p, "stepFreq", 1.0f);
    for (const auto& entry : entries)
    {
        auto* handler = entry.control->getAccessibilityHandler();
        ASSERT_NE (handler, nullptr) << entry.title;
        if (entry.parameter == nullptr)
        {
            EXPECT_EQ (handler->getTitle(), entry.title);
            continue;
        }
        auto* param = p.parameters.getParameter (entry.parameter);
        // The title is the parameter's name cut to 64 characters, and the value is its current
        // text.
        EXPECT_EQ (handler->getTitle(), param->getName (64)) << entry.parameter;
        EXPECT_EQ (valueText (*entry.control), param->getCurrentValueAsText()) << entry.parameter;
    }
    // Spot checks against the texts themselves: a stepped frequency knob has no text of its own
    // (no pop-up), yet reads its frequency; the two-state and choice controls read their words.
    EXPECT_EQ (eq.freqKnobs[0]->getTextFromValue (eq.freqKnobs[0]->getValue()), "");
    EXPECT_EQ (valueText (*eq.freqKnobs[0]), "50.0 Hz");
    EXPECT_EQ (valueText (*eq.gainKnobs[1]), "-4.00 dB");
    EXPECT_EQ (valueText (mic.driveKnob), "40.00 %");
    EXPECT_EQ (valueText (bar.oversample), "x4");
    EXPECT_EQ (valueText (mic.styleButton), "Style A");
    EXPECT_EQ (valueText (eq.contGainButton), "On"); // "Step Gain" on: the button reads "Continuous Gain", unlit
    EXPECT_EQ (valueText (trims.getUnityButton()), "Off");
    EXPECT_EQ (valueText (mic.practicalButton), "Practical");
    set (p, "mode", 0.0f);
    EXPECT_EQ (valueText (bar.mode), "Standard");
    set (p, "unityGain", 1.0f);
    EXPECT_EQ (valueText (trims.getUnityButton()), "Unity");

    // The EQ controls follow the edited channel.
    mic.selectChannel (1);
    drainMessages();
    EXPECT_EQ (eq.gainKnobs[1]->getAccessibilityHandler()->getTitle(), p.parameters.getParameter ("lmfGainB")->getName (64));
    EXPECT_EQ (eq.eqInButton.getAccessibilityHandler()->getTitle(), p.parameters.getParameter ("eqOnB")->getName (64));
    set (p, "lmfGainB", 6.0f);
    EXPECT_EQ (valueText (*eq.gainKnobs[1]), "6.00 dB");
    mic.selectChannel (0);
    drainMessages();

    // An arrow key on a focused knob moves it one step and records an undo step: the stepped
    // LMF frequency to the next hardware step (180 -> 240 Hz), the stepped LMF gain to the next
    // detent (-4 -> -2 dB), the Drive and the input trim by 1 % of their range.
    const struct
    {
        KnobComponent* knob;
        const char* parameter;
        int key;
        float before, after;
    } steps[] = {
        { eq.freqKnobs[1].get(), "lmfFreq", juce::KeyPress::upKey, 180.0f, 240.0f },
        { eq.gainKnobs[1].get(), "lmfGain", juce::KeyPress::upKey, -4.0f, -2.0f },
        { eq.gainKnobs[1].get(), "lmfGain", juce::KeyPress::leftKey, -4.0f, -6.0f },
        { &mic.driveKnob, "drive", juce::KeyPress::upKey, 40.0f, 41.0f },
        { &trims.getInputKnob(), "inputTrim", juce::KeyPress::rightKey, 0.0f, 0.48f },
        { &trims.getOutputKnob(), "outputTrim", juce::KeyPress::downKey, 0.0f, -0.48f },
    };
    // Each step starts from its before value with an empty undo history, focuses the knob and
    // sends the key through the peer. The new value must show in the accessible text, and one undo
    // must restore the before value. The input trim's 0.48 is 1% of a 48 dB span, and the left and
    // down keys lower the value.
    for (const auto& step : steps)
    {
        set (p, step.parameter, step.before);
        p.undoManager.clearUndoHistory();
        step.knob->grabKeyboardFocus();
        EXPECT_TRUE (step.knob->hasKeyboardFocus (false)) << step.parameter;
        // Through the window, as a key press arrives from the system.
        EXPECT_TRUE (e.getPeer()->handleKeyPress (juce::KeyPress (step.key))) << step.parameter;
        drainMessages();
        EXPECT_NEAR (value (p, step.parameter), step.after, 1.0e-4f) << step.parameter;
        EXPECT_EQ (valueText (*step.knob), p.parameters.getParameter (step.parameter)->getCurrentValueAsText());
        EXPECT_TRUE (p.undoManager.canUndo()) << step.parameter;
        EXPECT_TRUE (p.undoManager.undo()) << step.parameter;
        EXPECT_NEAR (value (p, step.parameter), step.before, 1.0e-4f) << step.parameter;
    }

    // In continuous mode the gain moves by a fine step (1 % of 24 dB).
    set (p, "stepGain", 0.0f);
    set (p, "lmfGain", 1.0f);
    // keyPressed is called on the knob directly here, skipping the window's key handling.
    EXPECT_TRUE (eq.gainKnobs[1]->keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_NEAR (value (p, "lmfGain"), 1.24f, 1.0e-4f);
    set (p, "stepGain", 1.0f);

    // A screen reader's "increment" on a stepped knob lands on the next detent, not between.
    set (p, "lmfGain", 0.0f);
    // From 0 dB the value 0.3 lies between detents, so it is moved on to 2, the next detent up.
    eq.gainKnobs[1]->getAccessibilityHandler()->getValueInterface()->setValue (0.3);
    EXPECT_EQ (value (p, "lmfGain"), 2.0f);

    // The Clip Gain knob (not attached) steps and records the same way.
    set (p, "unityToClip", 0.0f);
    // With unityToClip off, one down step of 0.24 takes 6 to 5.76, and the change is recorded for
    // undo even though this knob has no attachment.
    set (p, "clipperDrive", 6.0f);
    p.undoManager.clearUndoHistory();
    EXPECT_TRUE (mic.clipGainKnob.keyPressed (juce::KeyPress (juce::KeyPress::downKey)));
    drainMessages();
    EXPECT_NEAR (value (p, "clipperDrive"), 5.76f, 0.01f);
    EXPECT_TRUE (p.undoManager.canUndo());

    // Slide toggles answer the arrow keys.
    set (p, "msStereoMode", 0.0f);
    // The right arrow moves the slide toggle from 0 to 1.
    EXPECT_TRUE (bar.msStereoMode.keyPressed (juce::KeyPress (juce::KeyPress::rightKey)));
    drainMessages();
    EXPECT_EQ (value (p, "msStereoMode"), 1.0f);
}

// In the compact EQ layout the frequency and gain knobs drop out of keyboard focus. The row's six
// buttons follow left to right after the last Mic/Line control.
TEST (Accessibility, CompactRowHasItsOwnOrderAndHidesTheKnobs)
{
    EditorHarness h (100, true, false);
    auto& e = *h.editor;
    auto& eq = Access::eq (e);
    ASSERT_TRUE (eq.isCompact());
    auto traverser = e.createKeyboardFocusTraverser();
    const auto all = traverser->getAllComponents (&e);
    for (auto* set : { &eq.freqKnobs, &eq.gainKnobs })
        for (auto& knob : *set)
            EXPECT_EQ (std::find (all.begin(), all.end(), knob.get()), all.end());
    // The row from left to right, after the Mic/Line panel it lies over.
    const std::vector<juce::Component*> row = { &eq.eqInButton, &eq.lfShapeTextButton, &eq.hfShapeTextButton, &eq.contGainButton, &eq.contFreqButton, &eq.contQButton };
    std::vector<juce::Component*> walked;
    for (auto* c : all)
        if (std::find (row.begin(), row.end(), c) != row.end())
            walked.push_back (c);
    EXPECT_EQ (walked, row);
    // The vector iterators are compared by position, so the Mic/Line link button must come before
    // the row's first button.
    const auto micLast = std::find (all.begin(), all.end(), &Access::micLine (e).stereoLinkButton);
    const auto rowFirst = std::find (all.begin(), all.end(), &eq.eqInButton);
    ASSERT_NE (micLast, all.end());
    EXPECT_LT (micLast, rowFirst);
}

// keyboardStep returns the value one step away. On a detented knob that is the neighbouring detent
// (0 to 2 or to -2), staying at 12 at the top; when continuous it is 1% of the 24-unit range,
// 0.24.
TEST (Accessibility, SteppedKnobMovesOneDetent)
{
    KnobComponent knob (KnobComponent::gainType);
    knob.setRange (-12.0, 12.0, 0.0);
    knob.detents = { -12, -9, -6, -4, -2, 0, 2, 4, 6, 9, 12 };
    knob.setValue (0.0);
    EXPECT_EQ (knob.keyboardStep (1), 2.0);
    EXPECT_EQ (knob.keyboardStep (-1), -2.0);
    knob.setValue (12.0);
    EXPECT_EQ (knob.keyboardStep (1), 12.0);
    knob.continuous = true;
    knob.setValue (0.0);
    EXPECT_NEAR (knob.keyboardStep (1), 0.24, 1e-9);
}
