// Faults found by trying the editor by hand, replayed through the window's own mouse and key
// events: typed values and the settings they land in, the measurement buttons without signal.

#include "EditorTestAccess.h"
#include "HandTrialWindow.h"
#include "core/PresetFiles.h"

#include <map>

using namespace oxlade;
using oxlade::test::drainMessages;
using oxlade::test::EditorHarness;
using oxlade::test::set;
using oxlade::test::value;
using Access = oxlade::EditorTestAccess;
using oxlade::test::Window;

TEST (AutoGainButtons, NoSignalLeavesTheTrimsAndEndsTheCountdown)
{
    // The floor is -70 dB RMS; without processed audio the countdown gives up after as long as a
    // measurement takes (90 ticks of the editor's 30 Hz timer) with the same message.
    struct Case
    {
        const char* name;
        bool autoInput;
        int silentSeconds; // 0: no audio processed at all
    };
    for (const auto& c : { Case{ "Auto Input, no audio", true, 0 }, Case{ "Auto Input, digital silence", true, 3 }, Case{ "Auto Output, no audio", false, 0 }, Case{ "Auto Output, digital silence", false, 3 } })
    {
        SCOPED_TRACE (c.name);
        Window w;
        auto& p = w.processor();
        auto& mic = Access::micLine (w.editor);
        w.editor.stopTimer(); // the ticks are the test's own
        p.prepareToPlay (48000.0, 480);
        set (p, "inputTrim", 3.0f);
        set (p, "outputTrim", -2.0f);
        auto& button = c.autoInput ? mic.autoInputButton : mic.autoOutputButton;
        auto& other = c.autoInput ? mic.autoOutputButton : mic.autoInputButton;
        const juce::String idleText = c.autoInput ? "Auto Input" : "Auto Output";

        w.click (button);
        mic.updateAutoGainStatus();
        EXPECT_EQ (button.getButtonText(), juce::String (c.autoInput ? "Cal... " : "Output... ") + "3.0s");

        juce::AudioBuffer<float> silence (2, 480);
        juce::MidiBuffer midi;
        for (int i = 0; i < c.silentSeconds * 100; ++i)
        {
            silence.clear();
            p.processBlock (silence, midi);
        }
        int ticks = 1;
        while (button.getButtonText() != "no signal" && ticks < 200)
        {
            mic.updateAutoGainStatus();
            ++ticks;
        }
        EXPECT_EQ (button.getButtonText(), "no signal");
        EXPECT_EQ (ticks, c.silentSeconds == 0 ? 91 : 2);
        EXPECT_EQ (other.getButtonText(), c.autoInput ? "Auto Output" : "Auto Input");
        EXPECT_TRUE (other.isEnabled());
        EXPECT_EQ (p.getAutoGainMeasurement().state(), AutoGainMeasurement::idle); // no Auto Output follows
        EXPECT_FLOAT_EQ (value (p, "inputTrim"), 3.0f);
        EXPECT_FLOAT_EQ (value (p, "outputTrim"), -2.0f);
        EXPECT_FLOAT_EQ (p.refCalInDb.load(), 0.0f);

        // The message stays a while, then the button reads as before.
        for (int i = 0; i < 90; ++i)
            mic.updateAutoGainStatus();
        EXPECT_EQ (button.getButtonText(), idleText);
        p.releaseResources();
    }
}

TEST (TypedValues, LandInTheSlotAndParameterWhereTheyWereTyped)
{
    // Continuous frequency in both slots; slot B holds HMF 5000 Hz, slot A 3000 Hz. In slot A the
    // HMF frequency's field is opened by a double-click on its pop-up and 9000 is typed, without
    // Return; then something replaces the settings. A switch, a copy or a preset commits the typed
    // value into slot A first; a host's restore drops it; a resize commits and closes the field.
    struct Case
    {
        const char* name;
        std::function<void (Window&)> then;
        float slotA, slotB, live; // HMF frequency afterwards in each slot and in force (-1: not checked)
    };
    juce::MemoryBlock restoredState;
    const std::vector<Case> cases{
        { "click B", [] (Window& w) { w.click (w.at (Access::topBar (w.editor).presetAB, { 0.75f * (float) Access::topBar (w.editor).presetAB.getWidth(), 5.0f })); }, 9000.0f, 5000.0f, 5000.0f },
        { "click A > B", [] (Window& w) { w.click (Access::topBar (w.editor).copyAB); }, 9000.0f, 9000.0f, 9000.0f },
        { "choose Factory Default", [] (Window& w) { Access::topBar (w.editor).choosePreset (factoryDefaultItemId, "Factory Default"); }, 3000.0f, 5000.0f, 3000.0f },
        { "host restores a state", [&] (Window& w) {
             w.processor().setStateInformation (restoredState.getData(), (int) restoredState.getSize());
             w.key (juce::KeyPress::returnKey); }, 3000.0f, -1.0f, 3000.0f },
        { "resize", [] (Window& w) {
             w.editor.setSize (juce::roundToInt (w.editor.getWidth() * 1.1), juce::roundToInt (w.editor.getHeight() * 1.1));
             drainMessages(); }, 9000.0f, 5000.0f, 9000.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Window w;
        auto& p = w.processor();
        set (p, "stepFreq", 0.0f);
        if (restoredState.isEmpty())
            p.getStateInformation (restoredState); // slot A at 3000 Hz, no slot B
        p.switchToSlot (true);
        set (p, "hmfFreq", 5000.0f);
        p.switchToSlot (false);
        drainMessages();
        ASSERT_FLOAT_EQ (value (p, "hmfFreq"), 3000.0f);

        auto& knob = *Access::eq (w.editor).freqKnobs[2];
        // The pop-up shows while the pointer rests on the knob. Now and then the display server's
        // own pointer (polled by JUCE while a global mouse listener is registered) takes the hover
        // away just before the double-click lands; a second double-click opens the field then.
        for (int attempt = 0; attempt < 3 && KnobTestAccess::valueEditor (knob) == nullptr; ++attempt)
            w.click (knob, 2);
        ASSERT_NE (KnobTestAccess::valueEditor (knob), nullptr);
        w.type ("9000");
        c.then (w);
        drainMessages();
        EXPECT_EQ (KnobTestAccess::valueEditor (knob), nullptr);

        EXPECT_FLOAT_EQ (value (p, "hmfFreq"), c.live);
        EXPECT_FLOAT_EQ ((float) knob.getValue(), c.live);
        auto inSlot = [&p] (bool b) {
            if (p.isSlotBActive() == b)
                return value (p, "hmfFreq");
            const auto state = p.getSlotState (b);
            return state.isValid() ? (float) (double) state.getChildWithProperty ("id", "hmfFreq").getProperty ("value") : -1.0f;
        };
        EXPECT_FLOAT_EQ (inSlot (false), c.slotA);
        if (c.slotB > 0.0f)
        {
            EXPECT_FLOAT_EQ (inSlot (true), c.slotB);
        }
    }
}

TEST (PresetSelector, NamesWhatIsLoadedAndWarnsInTheEditorsLook)
{
    juce::TemporaryFile tempDir;
    const auto root = tempDir.getFile();
    root.createDirectory();
    const auto previous = juce::SystemStats::getEnvironmentVariable ("OXLADE_DATA_DIR", {});
    setenv ("OXLADE_DATA_DIR", root.getFullPathName().toRawUTF8(), 1);
    {
        Window w;
        auto& p = w.processor();
        auto& bar = Access::topBar (w.editor);
        const auto folder = OxladeEQProcessor::presetFolder();
        folder.createDirectory();
        auto shown = [&] {
            w.editor.timerCallback();
            return bar.preset.getText();
        };
        auto clickSlot = [&] (bool b) { w.click (w.at (bar.presetAB, { (b ? 0.75f : 0.25f) * (float) bar.presetAB.getWidth(), 5.0f })); };

        bar.choosePreset (userDefaultItemId, "User Default");
        EXPECT_EQ (shown(), "User Default");

        // Slot B, never filled, holds the settings in force: it carries their name.
        clickSlot (true);
        ASSERT_TRUE (p.isSlotBActive());
        EXPECT_EQ (shown(), "User Default");

        // A save names the slot's settings after the file.
        set (p, "lmfGain", 6.0f);
        p.savePresetTo (createPresetXml (p.parameters.copyState()), folder.getChildFile ("Vocal Bright.hlpd"));
        EXPECT_EQ (shown(), "Vocal Bright");
        clickSlot (false);
        EXPECT_EQ (shown(), "User Default");
        clickSlot (true);
        EXPECT_EQ (shown(), "Vocal Bright");

        // A file loaded through the load dialog, in a sub-folder of the preset folder.
        folder.getChildFile ("Mixing").createDirectory();
        folder.getChildFile ("Vocal Bright.hlpd").copyFileTo (folder.getChildFile ("Mixing/Air.hlpd"));
        clickSlot (false);
        EXPECT_TRUE (p.loadPresetChosen (folder.getChildFile ("Mixing/Air.hlpd")));
        EXPECT_EQ (shown(), "Mixing/Air");
        EXPECT_FLOAT_EQ (value (p, "lmfGain"), 6.0f);

        // The empty-name warning comes up over the editor, in its look.
        ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        p.savePresetTo (createPresetXml (p.parameters.copyState()), folder.getChildFile (" .hlpd"));
        drainMessages();
        ASSERT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
        auto* alert = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (&alert->getLookAndFeel(), w.editor.getCustomLookAndFeel().get());
        EXPECT_EQ (alert->findColour (juce::AlertWindow::backgroundColourId), juce::Colour (0xff0a0a0a).withAlpha (0.95f));
        EXPECT_EQ (alert->findColour (juce::AlertWindow::textColourId), juce::Colour (0xfff0f0f0));
        EXPECT_EQ (shown(), "Mixing/Air"); // nothing was saved
        delete alert;
        drainMessages();
    }
    setenv ("OXLADE_DATA_DIR", previous.toRawUTF8(), 1);
    root.deleteRecursively();
}

TEST (WindowSize, UnfoldingNeverGrowsPastTheScreen)
{
    // The window keeps to the display's usable area less 48 px for a host's title bar: when an
    // unfolded section would pass it, the scale steps down to the largest whole percent that fits.
    struct Case
    {
        int screenW, screenH, scale, expectedScale;
    };
    for (const auto& c : { Case{ 1920, 1200, 113, 110 }, Case{ 1920, 1080, 100, 98 }, Case{ 2560, 1600, 113, 113 }, Case{ 1366, 768, 100, 75 }, Case{ 3840, 2160, 200, 200 }, Case{ 2560, 1440, 200, 133 } })
    {
        SCOPED_TRACE (juce::String (c.screenW) + "x" + juce::String (c.screenH) + " at " + juce::String (c.scale) + " %");
        Window w (c.scale, false, true);
        w.editor.usableScreenArea = [c] { return juce::Rectangle<int> (0, 0, c.screenW, c.screenH); };
        ASSERT_EQ (w.editor.getWidth(), juce::roundToInt (11.4 * c.scale));

        w.click (Access::curveToggle (w.editor));
        ASSERT_TRUE (w.processor().ui.uiEqCurveExpanded.load());
        const int available = c.screenH - 48;
        // 1044 design units high unfolded, 1140 wide: the percent is the window's width / 11.4.
        EXPECT_EQ (w.editor.getWidth(), juce::roundToInt (11.4 * c.expectedScale));
        EXPECT_EQ (w.editor.getHeight(), juce::roundToInt (10.44 * c.expectedScale));
        EXPECT_LE (w.editor.getHeight(), juce::jmax (available, juce::roundToInt (10.44 * 75)));
        if (c.expectedScale > 75 && c.expectedScale < c.scale)
        {
            EXPECT_GT (juce::roundToInt (10.44 * (c.expectedScale + 1)), available); // and no larger one does
        }
        // The size the user chose is kept: the window is smaller only while it must be.
        EXPECT_EQ (w.processor().ui.uiScalePercent.load(), c.scale);
        // The bottom bar and the resize corner lie inside the window.
        EXPECT_LE (Access::bottomBar (w.editor).getBottom(), w.editor.getHeight());
        if (const auto dir = juce::SystemStats::getEnvironmentVariable ("OXLADE_SHOT_DIR", {}); dir.isNotEmpty())
        {
            juce::FileOutputStream out (juce::File (dir).getChildFile ("unfolded-" + juce::String (c.screenW) + "x" + juce::String (c.screenH) + ".png"));
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (w.editor.createComponentSnapshot (w.editor.getLocalBounds(), true, 1.0f), out);
        }

        // Folding again brings the chosen size back.
        w.click (Access::curveToggle (w.editor));
        EXPECT_EQ (w.editor.getWidth(), juce::roundToInt (11.4 * c.scale));
        EXPECT_EQ (w.processor().ui.uiScalePercent.load(), c.scale);

        // Unfolded, a size chosen in the menu is remembered and ticked, shown as far as it fits.
        w.click (Access::curveToggle (w.editor));
        w.editor.applyWindowScale (100);
        drainMessages();
        EXPECT_EQ (w.processor().ui.uiScalePercent.load(), 100);
        EXPECT_EQ (w.editor.getWidth(), juce::roundToInt (11.4 * juce::jmin (100, c.expectedScale < c.scale ? c.expectedScale : 100)));
        if (!Access::settingsMenu (w.editor).isVisible()) // the menu opens again after a choice
            w.editor.showSettingsMenu();
        bool ticked100 = false;
        std::function<void (const std::vector<OptionsMenu::Item>&)> find = [&] (const std::vector<OptionsMenu::Item>& rows) {
            for (const auto& row : rows)
            {
                ticked100 = ticked100 || (row.ticked && row.text.startsWith ("100%"));
                find (row.children);
            }
        };
        find (Access::settingsMenu (w.editor).items);
        EXPECT_TRUE (ticked100);
        Access::settingsMenu (w.editor).close();
        w.click (Access::curveToggle (w.editor));
        EXPECT_EQ (w.editor.getWidth(), 1140);
    }
}

TEST (FocusMark, EveryControlReachedByTabShowsARingAboveItsNeighbours)
{
    Window w (100, true, true);
    auto& e = w.editor;
    const juce::Colour ring (FocusMark::ringColour);
    // Somewhere on the ring's top edge, near its middle, a pixel of the ring's colour.
    auto ringShows = [&] (const juce::Image& image, juce::Rectangle<float> area) {
        const int cx = juce::roundToInt (area.getCentreX()), top = juce::roundToInt (area.getY());
        for (int y = top - 3; y <= top + 3; ++y)
            for (int x = cx - 3; x <= cx + 3; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (std::abs (p.getRed() - ring.getRed()) + std::abs (p.getGreen() - ring.getGreen()) + std::abs (p.getBlue() - ring.getBlue()) < 60)
                    return true;
            }
        return false;
    };
    const auto shotDir = juce::SystemStats::getEnvironmentVariable ("OXLADE_SHOT_DIR", {});

    Access::topBar (e).bypass.grabKeyboardFocus();
    std::vector<juce::Component*> visited;
    for (int i = 0; i < 200; ++i)
    {
        w.key (juce::KeyPress::tabKey);
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_NE (focused, nullptr);
        if (!visited.empty() && focused == visited.front())
            break;
        visited.push_back (focused);
        ASSERT_TRUE (e.isParentOf (focused));
        const auto name = focused->getTitle().isNotEmpty() ? focused->getTitle() : focused->getName();
        SCOPED_TRACE (name.toStdString());
        const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        ASSERT_NE (e.getFocusMark(), nullptr);
        EXPECT_EQ (e.getFocusMark()->marked(), focused);
        EXPECT_TRUE (ringShows (image, e.getFocusMark()->ringArea (*focused)));
        // Pictures of a few marks to look at: a frequency knob inside its gain ring, buttons.
        const std::map<juce::Component*, juce::String> shots{ { Access::eq (e).freqKnobs[2].get(), "hmf-freq" }, { Access::eq (e).gainKnobs[1].get(), "lmf-gain" }, { &Access::topBar (e).bypass, "bypass" }, { &Access::topBar (e).presetAB, "ab" }, { &Access::micLine (e).autoInputButton, "auto-input" } };
        if (shotDir.isNotEmpty() && shots.count (focused) != 0)
        {
            juce::FileOutputStream out (juce::File (shotDir).getChildFile ("focus-" + shots.at (focused) + ".png"));
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }
    EXPECT_GE (visited.size(), 40u);

    // A press of the mouse puts the mark away; the next key brings it back.
    w.click (Access::bottomBar (e), 1);
    EXPECT_EQ (e.getFocusMark()->marked(), nullptr);
    w.key (juce::KeyPress::tabKey);
    EXPECT_NE (e.getFocusMark()->marked(), nullptr);
}

TEST (TypedValues, EveryInlineFieldCommitsIntoTheSlotItWasTypedIn)
{
    // The other inline fields, opened as their double-clicks open them, a value typed without
    // Return, then a click on "B": the value lands in slot A, slot B keeps its own.
    struct Case
    {
        const char* name;
        const char* parameter;
        float slotB;
        const char* typed;
        float expected;
        std::function<void (OxladeEQEditor&)> open;
    };
    const std::vector<Case> cases{
        { "curve view, HMF frequency", "hmfFreq", 5000.0f, "9000", 9000.0f, [] (OxladeEQEditor& e) { dynamic_cast<EQFreqView&> (Access::curveView (e)).openInlineEditor (2, 0); } },
        { "EQ panel, LMF gain box", "lmfGain", -6.0f, "4", 4.0f, [] (OxladeEQEditor& e) { Access::eq (e).openGainEditor (1); } },
        { "bottom bar, LECF", "lecfFreq", 2.0f, "6.5", 6.5f, [] (OxladeEQEditor& e) { Access::bottom (e).lecfDrag->openValueEditor (juce::Time::getCurrentTime()); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Window w (100, true, true);
        auto& p = w.processor();
        set (p, "stepFreq", 0.0f);
        set (p, "stepGain", 0.0f); // the gain boxes show with continuous gain
        const float slotA = value (p, c.parameter);
        p.switchToSlot (true);
        set (p, c.parameter, c.slotB);
        p.switchToSlot (false);
        drainMessages();
        w.editor.createComponentSnapshot (w.editor.getLocalBounds()); // lays out what paint places

        c.open (w.editor);
        w.type (c.typed);
        auto& ab = Access::topBar (w.editor).presetAB;
        w.click (w.at (ab, { 0.75f * (float) ab.getWidth(), 5.0f }));
        ASSERT_TRUE (p.isSlotBActive());
        EXPECT_FLOAT_EQ (value (p, c.parameter), c.slotB);
        p.switchToSlot (false);
        EXPECT_FLOAT_EQ (value (p, c.parameter), c.expected) << "was " << slotA;
    }
}

namespace
{
/** What the plug-in tells its host about changes of its saved state beyond the parameters: JUCE's
    VST3 client turns each into setDirty, its LV2 client into a state:StateChanged notification,
    our CLAP client into the host state extension's mark_dirty. */
struct ModifiedReports : juce::AudioProcessorListener
{
    int count = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override { count += details.nonParameterStateChanged ? 1 : 0; }
};

void rightClick (Window& w, juce::Point<float> position)
{
    w.send (position, {});
    w.send (position, juce::ModifierKeys::rightButtonModifier);
    w.send (position, {});
    drainMessages();
}

void rightClick (Window& w, juce::Component& c) { rightClick (w, w.centreOf (c)); }

/** Activates a settings-menu row, or a row of one of its sub-menus. */
void chooseSetting (Window& w, const juce::String& row, const juce::String& subRow = {})
{
    w.editor.showSettingsMenu();
    auto& menu = Access::settingsMenu (w.editor);
    auto find = [] (OptionsMenu& m, const juce::String& text) {
        for (int i = 0; i < (int) m.items.size(); ++i)
            if (m.items[(size_t) i].text == text)
                return i;
        ADD_FAILURE() << "no menu row " << text;
        return 0;
    };
    if (subRow.isEmpty())
    {
        menu.activate (find (menu, row));
    }
    else
    {
        menu.openSubmenu (find (menu, row));
        ASSERT_NE (menu.getSubmenu(), nullptr);
        menu.getSubmenu()->activate (find (*menu.getSubmenu(), subRow));
    }
    drainMessages();
    menu.close();
}
} // namespace

// A host saves a project, and asks to save it on close, only when it knows it changed: every edit
// of what the saved state holds beyond the host's parameters is reported once per action, and
// nothing is reported when nothing changed.
TEST (ProjectModified, EachEditOfTheSavedStateIsReportedOnce)
{
    juce::TemporaryFile tempDir;
    const auto root = tempDir.getFile();
    root.createDirectory();
    const auto previous = juce::SystemStats::getEnvironmentVariable ("OXLADE_DATA_DIR", {});
    setenv ("OXLADE_DATA_DIR", root.getFullPathName().toRawUTF8(), 1);

    using Action = std::function<void (Window&)>;
    struct Case
    {
        const char* name;
        int reports;
        Action edit;
        Action before = {};
    };
    auto& access = Access::micLine;
    const Case cases[] = {
        { "drive bypass", 1, [&] (Window& w) { rightClick (w, access (w.editor).driveKnob); } },
        { "expansion bypass", 1, [&] (Window& w) { rightClick (w, access (w.editor).expansionKnob); } },
        { "clip gain bypass", 1, [&] (Window& w) { rightClick (w, access (w.editor).clipGainKnob); } },
        { "LECF bypass", 1, [] (Window& w) { rightClick (w, *Access::bottom (w.editor).lecfDrag); } },
        { "band gain bypass", 1, [] (Window& w) {
             // The gain knob is the outer ring around the frequency knob.
             auto& k = *Access::eq (w.editor).gainKnobs[1];
             rightClick (w, w.at (k, { 0.5f * (float) k.getWidth() - 0.34f * (float) k.getWidth(), 0.5f * (float) k.getHeight() }));
         } },
        { "Ref Cal offset from a finished Auto Input", 1, [&] (Window& w) {
              auto& p = w.processor();
              auto& mic = access (w.editor);
              w.click (mic.autoInputButton);
              juce::AudioBuffer<float> tone (2, 480);
              juce::MidiBuffer midi;
              for (int block = 0; block < 400; ++block)
              {
                  for (int ch = 0; ch < 2; ++ch)
                      for (int i = 0; i < 480; ++i)
                          tone.setSample (ch, i, 0.05f * std::sin (0.0654f * (float) (block * 480 + i)));
                  p.processBlock (tone, midi);
              }
              for (int tick = 0; tick < 10 && p.getAutoGainMeasurement().state() != 0; ++tick)
                  mic.updateAutoGainStatus();
              EXPECT_NE (p.refCalInDb.load(), 0.0f); }, [] (Window& w) {
              w.editor.stopTimer(); // the ticks are the test's own
              w.processor().prepareToPlay (48000.0, 480);
              set (w.processor(), "refCal", 1.0f); } },
        { "A > B", 1, [] (Window& w) { w.click (Access::topBar (w.editor).copyAB); } },
        { "B > A", 1, [] (Window& w) { w.click (Access::topBar (w.editor).copyAB); }, [] (Window& w) {
              set (w.processor(), "lmfGain", 4.0f);
              w.click (w.at (Access::topBar (w.editor).presetAB, { 0.75f * (float) Access::topBar (w.editor).presetAB.getWidth(), 5.0f }));
              ASSERT_TRUE (w.processor().isSlotBActive()); } },
        { "preset load (Factory Default)", 1, [] (Window& w) { Access::topBar (w.editor).choosePreset (factoryDefaultItemId, "Factory Default"); } },
        { "preset save", 1, [] (Window& w) {
             auto& p = w.processor();
             p.savePresetTo (createPresetXml (p.parameters.copyState()), OxladeEQProcessor::presetFolder().getChildFile ("Saved.hlpd"));
         } },
        { "window size", 1, [] (Window& w) { chooseSetting (w, "Window Size", "125%"); } },
        { "language", 1, [] (Window& w) { chooseSetting (w, "Language", juce::String (juce::CharPointer_UTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"))); } },
        { "Edit While Bypassed", 1, [] (Window& w) { chooseSetting (w, "Edit While Bypassed"); } },
        { "Knob Hover Glow", 1, [] (Window& w) { chooseSetting (w, "Knob Hover Glow"); } },
        { "curve fold", 1, [] (Window& w) { w.click (Access::curveToggle (w.editor)); } },
        { "corner drag, once at its end", 1, [] (Window& w) {
             const auto corner = juce::Point<float> ((float) w.editor.getWidth() - 4.0f, (float) w.editor.getHeight() - 4.0f);
             w.send (corner, {});
             w.send (corner, juce::ModifierKeys::leftButtonModifier);
             for (int step = 1; step <= 20; ++step)
                 w.send (corner + juce::Point<float> (10.0f * (float) step, 6.0f * (float) step), juce::ModifierKeys::leftButtonModifier);
             w.send (corner + juce::Point<float> (200.0f, 120.0f), {});
             drainMessages();
         } },
        // Nothing changed:
        { "the language it already has", 0, [] (Window& w) { chooseSetting (w, "Language", "English"); } },
        { "the window size it already has", 0, [] (Window& w) { chooseSetting (w, "Window Size", "100% (Default)"); } },
        { "a bypass toggled twice", 2, [&] (Window& w) {
             rightClick (w, access (w.editor).driveKnob);
             rightClick (w, access (w.editor).driveKnob);
         } },
        { "the editor closed and opened again", 0, [] (Window& w) {
             auto& p = w.processor();
             auto* second = p.createEditorIfNeeded(); // the harness's editor is the active one
             EXPECT_EQ (second, &w.editor);
         } },
        { "a parameter turned (the host has it already)", 0, [] (Window& w) { set (w.processor(), "lmfGain", 3.0f); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Window w;
        auto& p = w.processor();
        if (c.before)
            c.before (w);
        // The host restores what it saved: it made that state, nothing is reported, and it is
        // what the edit is compared with.
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        ModifiedReports reports;
        p.addListener (&reports);
        p.setStateInformation (saved.getData(), (int) saved.getSize());
        drainMessages();
        EXPECT_EQ (reports.count, 0);

        c.edit (w);
        drainMessages();
        EXPECT_EQ (reports.count, c.reports);
        if (c.reports == 1)
        {
            juce::MemoryBlock after;
            p.getStateInformation (after);
            EXPECT_FALSE (after == saved);
        }
        p.removeListener (&reports);
    }

    // Another instance of the process never hears of this one's editor settings.
    {
        Window w;
        OxladeEQProcessor other;
        ModifiedReports reports;
        other.addListener (&reports);
        chooseSetting (w, "Window Size", "110%");
        chooseSetting (w, "Language", juce::String (juce::CharPointer_UTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e")));
        EXPECT_EQ (reports.count, 0);
        other.removeListener (&reports);
    }

    setenv ("OXLADE_DATA_DIR", previous.toRawUTF8(), 1);
    root.deleteRecursively();
}
