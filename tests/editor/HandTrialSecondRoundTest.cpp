// Faults found by trying the editor by hand, second round, replayed through the window's own
// mouse and key events: what undo takes back, the keys after a typed value, the preset
// selector's tick and help, the hover glow, the node pop-up, the focus ring of a knob pair.

#include "EditorTestAccess.h"
#include "HandTrialWindow.h"
#include "core/PresetFiles.h"
#include "editor/ParameterEdits.h"

using namespace oxlade;
using oxlade::test::drainMessages;
using oxlade::test::set;
using oxlade::test::value;
using oxlade::test::Window;
using Access = oxlade::EditorTestAccess;

namespace
{
/** Runs the message loop for a while, so the editor's own timers tick. */
void runFor (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
    {
        drainMessages();
        juce::Thread::sleep (5);
    }
}

/** A point on the LMF gain knob's ring, outside the frequency knob it holds. */
juce::Point<float> gainRingPoint (Window& w, int band)
{
    auto& knob = *Access::eq (w.editor).gainKnobs[(size_t) band];
    const auto b = knob.getLocalBounds().toFloat();
    return w.at (knob, b.getCentre() + juce::Point<float> (0.68f * 0.5f * juce::jmin (b.getWidth(), b.getHeight()), 0.0f));
}

/** Sets a point of the data folder for presets, and puts it back afterwards. */
struct ScopedPresetRoot
{
    juce::TemporaryFile temp;
    juce::String previous = juce::SystemStats::getEnvironmentVariable ("OXLADE_DATA_DIR", {});

    ScopedPresetRoot()
    {
        temp.getFile().createDirectory();
        setenv ("OXLADE_DATA_DIR", temp.getFile().getFullPathName().toRawUTF8(), 1);
        OxladeEQProcessor::presetFolder().createDirectory();
    }
    ~ScopedPresetRoot()
    {
        setenv ("OXLADE_DATA_DIR", previous.toRawUTF8(), 1);
        temp.getFile().deleteRecursively();
    }
};

juce::AlertWindow* openAlert()
{
    auto& modal = *juce::ModalComponentManager::getInstance();
    return modal.getNumModalComponents() > 0 ? dynamic_cast<juce::AlertWindow*> (modal.getModalComponent (0)) : nullptr;
}
} // namespace

TEST (UndoSteps, TypedGainAndScaleClicksAreStepsOfTheirOwn)
{
    // LMF gain with continuous gain: a drag, then a value typed into the gain box, then a click
    // on a scale label. Each is one undo step, taken back and redone in order.
    Window w (100, true, true);
    auto& p = w.processor();
    set (p, "stepGain", 0.0f);
    drainMessages();
    w.editor.createComponentSnapshot (w.editor.getLocalBounds()); // lays out what paint places
    auto& panel = Access::eq (w.editor);
    const float start = value (p, "lmfGain");

    const auto ring = gainRingPoint (w, 1);
    w.drag (ring, ring + juce::Point<float> (0.0f, -12.0f));
    const float dragged = value (p, "lmfGain");
    ASSERT_NE (dragged, start);
    runFor (60); // past the grouping of gestures made together

    panel.openGainEditor (1);
    w.type ("5");
    w.key (juce::KeyPress::returnKey);
    ASSERT_FLOAT_EQ (value (p, "lmfGain"), 5.0f);
    runFor (60);

    // The scale label of a gain detent other than the one in force.
    juce::Point<float> label;
    double labelValue = 0.0;
    for (int y = 0; y < panel.getHeight() && labelValue == 0.0; ++y)
        for (int x = 0; x < panel.getWidth() && labelValue == 0.0; ++x)
            if (const auto hit = panel.hitTestLabels ({ (float) x, (float) y }); hit.band == 1 && hit.kind != 1 && EQPanel::gainDetents()[(size_t) hit.index] != 5.0 && EQPanel::gainDetents()[(size_t) hit.index] != 0.0)
            {
                label = w.at (panel, { (float) x + 1.0f, (float) y + 1.0f });
                labelValue = EQPanel::gainDetents()[(size_t) hit.index];
            }
    ASSERT_NE (labelValue, 0.0);
    w.click (label);
    ASSERT_FLOAT_EQ (value (p, "lmfGain"), (float) labelValue);

    w.undo();
    EXPECT_FLOAT_EQ (value (p, "lmfGain"), 5.0f);
    w.undo();
    EXPECT_FLOAT_EQ (value (p, "lmfGain"), dragged);
    w.undo();
    EXPECT_FLOAT_EQ (value (p, "lmfGain"), start);
    w.redo();
    w.redo();
    EXPECT_FLOAT_EQ (value (p, "lmfGain"), 5.0f);
    w.redo();
    EXPECT_FLOAT_EQ (value (p, "lmfGain"), (float) labelValue);
}

TEST (UndoSteps, WholesaleActionsAreStepsThatPutEverythingBack)
{
    // A knob edit, then an action that changes much at once; undo takes the action back whole
    // (values, slot, preset name, bypass flags), and the knob edit before it is still there.
    struct Case
    {
        const char* name;
        std::function<void (Window&)> act;
    };
    auto clickSlot = [] (Window& w, bool b) {
        auto& ab = Access::topBar (w.editor).presetAB;
        w.click (w.at (ab, { (b ? 0.75f : 0.25f) * (float) ab.getWidth(), 5.0f }));
    };
    const std::vector<Case> cases{
        { "switch to B", [&] (Window& w) { clickSlot (w, true); } },
        { "copy A > B, then switch", [&] (Window& w) {
             w.click (Access::topBar (w.editor).copyAB);
             clickSlot (w, true); } },
        { "Factory Default", [] (Window& w) { Access::topBar (w.editor).choosePreset (factoryDefaultItemId, "Factory Default"); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Window w (100, true, true);
        auto& p = w.processor();
        auto& bar = Access::topBar (w.editor);
        set (p, "stepGain", 0.0f);
        p.switchToSlot (true);
        set (p, "lmfGain", -4.0f);
        p.switchToSlot (false);
        drainMessages();
        w.editor.timerCallback();
        p.undoManager.clearUndoHistory();
        drainMessages();
        EXPECT_TRUE (TopBar::looksDisabled (bar.undo));
        EXPECT_TRUE (TopBar::looksDisabled (bar.redo));

        setParameterAsGesture (p.parameters, "lmfGain", 3.0f);
        drainMessages();
        EXPECT_FALSE (TopBar::looksDisabled (bar.undo));
        runFor (60);
        const auto nameBefore = bar.preset.getText();
        const auto flagsBefore = p.bandGainBypassed[2].load();

        c.act (w);
        w.editor.timerCallback();
        const bool changed = p.isSlotBActive() || value (p, "lmfGain") != 3.0f || p.bandGainBypassed[2].load() != flagsBefore;
        ASSERT_TRUE (changed);
        const bool slotAfter = p.isSlotBActive();
        const float gainAfter = value (p, "lmfGain");
        const auto nameAfter = bar.preset.getText();

        w.undo();
        w.editor.timerCallback();
        EXPECT_FALSE (p.isSlotBActive());
        EXPECT_FLOAT_EQ (value (p, "lmfGain"), 3.0f);
        EXPECT_EQ (p.bandGainBypassed[2].load(), flagsBefore);
        EXPECT_EQ (bar.preset.getText(), nameBefore);
        EXPECT_FALSE (TopBar::looksDisabled (bar.redo));

        // Slot B still holds its own settings.
        const auto slotB = p.getSlotState (true);
        ASSERT_TRUE (slotB.isValid());
        EXPECT_FLOAT_EQ ((float) (double) slotB.getChildWithProperty ("id", "lmfGain").getProperty ("value"), juce::String (c.name) == "copy A > B, then switch" ? 3.0f : -4.0f);

        w.redo();
        w.editor.timerCallback();
        EXPECT_EQ (p.isSlotBActive(), slotAfter);
        EXPECT_FLOAT_EQ (value (p, "lmfGain"), gainAfter);
        EXPECT_EQ (bar.preset.getText(), nameAfter);
        EXPECT_TRUE (TopBar::looksDisabled (bar.redo));
    }
}

TEST (UndoSteps, KeysWorkAfterATypedValueIsCommittedWithReturn)
{
    // In a window that holds the editor (as the standalone's does): after Return closes a field,
    // Ctrl+Z and Ctrl+Shift+Z reach the editor without a click first.
    struct Case
    {
        const char* name;
        const char* parameter;
        const char* typed;
        float expected;
        std::function<void (OxladeEQEditor&)> open;
    };
    const std::vector<Case> cases{
        { "knob field, Input Trim", "inputTrim", "4", 4.0f, [] (OxladeEQEditor& e) { KnobTestAccess::openValueEditor (Access::trims (e).getInputKnob()); } },
        { "EQ panel, LMF gain box", "lmfGain", "5", 5.0f, [] (OxladeEQEditor& e) { Access::eq (e).openGainEditor (1); } },
        { "curve view, HMF frequency", "hmfFreq", "9000", 9000.0f, [] (OxladeEQEditor& e) { dynamic_cast<EQFreqView&> (Access::curveView (e)).openInlineEditor (2, 0); } },
        { "bottom bar, LECF", "lecfFreq", "6.5", 6.5f, [] (OxladeEQEditor& e) { Access::bottom (e).lecfDrag->openValueEditor (juce::Time::getCurrentTime()); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Window w (100, true, true, true);
        auto& p = w.processor();
        set (p, "stepFreq", 0.0f);
        set (p, "stepGain", 0.0f);
        drainMessages();
        w.editor.createComponentSnapshot (w.editor.getLocalBounds());
        const float before = value (p, c.parameter);
        p.undoManager.clearUndoHistory();

        c.open (w.editor);
        w.type (c.typed);
        w.key (juce::KeyPress::returnKey);
        ASSERT_FLOAT_EQ (value (p, c.parameter), c.expected);
        w.undo();
        EXPECT_FLOAT_EQ (value (p, c.parameter), before);
        w.redo();
        EXPECT_FLOAT_EQ (value (p, c.parameter), c.expected);
        w.key ('y', juce::ModifierKeys::commandModifier); // nothing left to redo
        w.undo();
        EXPECT_FLOAT_EQ (value (p, c.parameter), before);
        w.key ('y', juce::ModifierKeys::commandModifier);
        EXPECT_FLOAT_EQ (value (p, c.parameter), c.expected);
    }
}

TEST (TypedValues, TextWithoutANumberKeepsTheValueAndADecimalCommaCounts)
{
    struct Case
    {
        const char* name;
        const char* parameter;
        const char* typed;
        float expected; // < -100: the value before
        std::function<void (OxladeEQEditor&)> open;
    };
    auto gainBox = [] (OxladeEQEditor& e) { Access::eq (e).openGainEditor (1); };
    auto trimField = [] (OxladeEQEditor& e) { KnobTestAccess::openValueEditor (Access::trims (e).getInputKnob()); };
    auto lecfField = [] (OxladeEQEditor& e) { Access::bottom (e).lecfDrag->openValueEditor (juce::Time::getCurrentTime()); };
    const std::vector<Case> cases{
        { "gain box, abc", "lmfGain", "abc", -1000.0f, gainBox },
        { "gain box, 2,5", "lmfGain", "2,5", 2.5f, gainBox },
        { "gain box, -3,75", "lmfGain", "-3,75", -3.75f, gainBox },
        { "knob field, abc", "inputTrim", "abc", -1000.0f, trimField },
        { "knob field, 2,5", "inputTrim", "2,5", 2.5f, trimField },
        { "LECF, abc", "lecfFreq", "abc", -1000.0f, lecfField },
        { "LECF, 6,5", "lecfFreq", "6,5", 6.5f, lecfField },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Window w (100, true, true);
        auto& p = w.processor();
        set (p, "stepGain", 0.0f);
        set (p, "lmfGain", 1.5f);
        set (p, "inputTrim", 1.5f);
        set (p, "lecfFreq", 3.0f);
        drainMessages();
        w.editor.createComponentSnapshot (w.editor.getLocalBounds());
        const float before = value (p, c.parameter);
        c.open (w.editor);
        w.type (c.typed);
        w.key (juce::KeyPress::returnKey);
        EXPECT_NEAR (value (p, c.parameter), c.expected < -100.0f ? before : c.expected, 0.01f);
    }
}

TEST (PresetSelector, TheMenuTicksThePresetTheSelectorNamesAfterAFailedSave)
{
    ScopedPresetRoot root;
    Window w;
    auto& p = w.processor();
    auto& bar = Access::topBar (w.editor);
    const auto folder = OxladeEQProcessor::presetFolder();
    auto snapshot = [&p] { return std::shared_ptr<const juce::XmlElement> (createPresetXml (p.parameters.copyState())); };
    p.savePresetTo (snapshot(), folder.getChildFile ("Zebra.hlpd"));
    w.editor.timerCallback();
    ASSERT_EQ (bar.preset.getText(), "Zebra");

    // A save that fails (its folder is a file), its warning closed, then a save that works.
    const auto blocker = folder.getChildFile ("blocker");
    blocker.replaceWithText ("x");
    p.savePresetTo (snapshot(), blocker.getChildFile ("Lost.hlpd"));
    drainMessages();
    ASSERT_NE (openAlert(), nullptr);
    delete openAlert();
    drainMessages();
    p.savePresetTo (snapshot(), folder.getChildFile ("After Fail.hlpd"));
    w.editor.timerCallback();
    EXPECT_EQ (bar.preset.getText(), "After Fail");

    w.click (bar.preset);
    auto& menu = Access::presetMenu (w.editor);
    ASSERT_TRUE (menu.isVisible());
    juce::StringArray ticked;
    std::function<void (const std::vector<OptionsMenu::Item>&)> collect = [&] (const std::vector<OptionsMenu::Item>& rows) {
        for (const auto& row : rows)
        {
            if (row.ticked)
                ticked.add (row.text);
            collect (row.children);
        }
    };
    collect (menu.items);
    EXPECT_EQ (ticked, juce::StringArray ("After Fail"));
    menu.close();
}

TEST (PresetSave, ANameWithAFolderSeparatorIsRefusedWithAMessageThatSaysSo)
{
    ScopedPresetRoot root;
    Window w;
    auto& p = w.processor();
    const auto folder = OxladeEQProcessor::presetFolder();
    for (const bool japanese : { false, true })
    {
        p.ui.uiLanguageJa = japanese;
        // The dialog hands back "Mix/Bus v1.2" as a file in a folder "Mix" that does not exist.
        p.savePresetTo (std::shared_ptr<const juce::XmlElement> (createPresetXml (p.parameters.copyState())), folder.getChildFile ("Mix/Bus v1.2.hlpd"));
        drainMessages();
        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr);
        // The box's description is its title and message, as screen readers hear it.
        EXPECT_EQ (alert->getDescription(), "Oxlade. " + refusedPresetNameMessage (japanese));
        EXPECT_TRUE (refusedPresetNameMessage (japanese).contains ("/"));
        delete alert;
        drainMessages();
        EXPECT_FALSE (folder.getChildFile ("Mix").exists());
    }
    // Characters some file system refuses, in a name typed on a system that allows them.
    for (const char* name : { "A:B", "Mix\\Bus", "Why?", "Star*", "Pipe|", "Quote\"" })
    {
        const auto target = presetSaveTarget (folder.getChildFile (juce::String (name) + ".hlpd"), false);
        EXPECT_EQ (target.errorText, refusedPresetNameMessage (false)) << name;
    }
}

TEST (CurveView, ANodePopUpGoesWhenADragIsReleasedOutsideTheWindow)
{
    Window w (100, true, true);
    auto& view = dynamic_cast<EQFreqView&> (Access::curveView (w.editor));
    drainMessages();
    const auto node = w.at (view, view.nodePosition (2));
    w.send (node, {});
    w.send (node, juce::ModifierKeys::leftButtonModifier);
    runFor (50);
    const juce::Point<float> outside ((float) w.editor.getWidth() + 40.0f, node.y - 30.0f);
    for (int i = 1; i <= 8; ++i)
        w.send (node + (outside - node) * ((float) i / 8.0f), juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (view.getPopupBand(), 2);
    w.send (outside, {});
    runFor (600);
    EXPECT_EQ (view.getPopupBand(), -1);
}

TEST (MessageBoxes, TheIconLiesWholeInsideTheBoxBesideTheText)
{
    ScopedPresetRoot root;
    Window w;
    auto& p = w.processor();
    const auto shotDir = juce::SystemStats::getEnvironmentVariable ("OXLADE_SHOT_DIR", {});
    const auto folder = OxladeEQProcessor::presetFolder();
    auto snapshot = [&p] { return std::shared_ptr<const juce::XmlElement> (createPresetXml (p.parameters.copyState())); };
    p.savePresetTo (snapshot(), folder.getChildFile ("Taken.hlpd"));
    const auto blocker = folder.getChildFile ("blocker");
    blocker.replaceWithText ("x");
    struct Case
    {
        const char* name;
        juce::File chosen;
    };
    for (const auto& c : { Case{ "save-error", blocker.getChildFile ("Lost.hlpd") }, Case{ "replace-question", folder.getChildFile ("Taken.hlpd") } })
    {
        SCOPED_TRACE (c.name);
        p.savePresetTo (snapshot(), c.chosen);
        drainMessages();
        auto* alert = openAlert();
        ASSERT_NE (alert, nullptr);
        const auto image = alert->createComponentSnapshot (alert->getLocalBounds(), true, 1.0f);
        if (shotDir.isNotEmpty())
        {
            juce::FileOutputStream out (juce::File (shotDir).getChildFile (juce::String ("alert-") + c.name + ".png"));
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
        // Inside the outline the top-left corner and the strip above the text are the box's
        // own colour: nothing of the icon is cut off at the edge or lies over the title.
        const auto background = image.getPixelAt (alert->getWidth() - 6, alert->getHeight() / 2);
        for (int y = 5; y < 26; ++y)
            for (int x = 5; x < alert->getWidth() - 5; ++x)
                ASSERT_EQ (image.getPixelAt (x, y), background) << x << ", " << y;
        delete alert;
        drainMessages();
    }
}

TEST (WindowSize, ACornerDragResizesByTheWayItMostlyGoes)
{
    // Folded, the window keeps its proportions: a mostly sideways drag of the corner sets the
    // width by the drag and the height follows; a mostly downward one the other way round.
    struct Case
    {
        float dx, dy;
        bool widthLeads;
    };
    for (const auto& c : { Case{ -250.0f, -5.0f, true }, Case{ 250.0f, 40.0f, true }, Case{ -20.0f, -150.0f, false } })
    {
        SCOPED_TRACE (juce::String (c.dx) + ", " + juce::String (c.dy));
        Window w (100, false, true);
        const int width = w.editor.getWidth(), height = w.editor.getHeight();
        const juce::Point<float> corner ((float) width - 4.0f, (float) height - 4.0f);
        w.drag (corner, corner + juce::Point<float> (c.dx, c.dy), 20);
        if (c.widthLeads)
        {
            EXPECT_NEAR (w.editor.getWidth() - width, c.dx, 3.0f);
        }
        else
        {
            EXPECT_NEAR (w.editor.getHeight() - height, c.dy, 3.0f);
        }
        EXPECT_NEAR ((double) w.editor.getWidth() / w.editor.getHeight(), 1140.0 / 686.0, 0.01);
    }
}

TEST (PresetSave, TheSaveDialogDrawsJapaneseNamesWithTheEditorsFaces)
{
    // Where the system has no file dialog of its own (none here), the framework's dialog opens
    // over the editor, in its look: a Japanese preset name is drawn with the embedded faces.
    ScopedPresetRoot root;
    Window w;
    auto& p = w.processor();
    const auto folder = OxladeEQProcessor::presetFolder();
    p.savePresetTo (std::shared_ptr<const juce::XmlElement> (createPresetXml (p.parameters.copyState())), folder.getChildFile (juce::String (juce::CharPointer_UTF8 ("\xe3\x83\x9c\xe3\x83\xbc\xe3\x82\xab\xe3\x83\xab")) + ".hlpd"));
    p.savePresetWithDialog();
    runFor (300); // the dialog lists the folder on a thread of its own
    juce::FileChooserDialogBox* dialog = nullptr;
    for (auto* child : w.editor.getChildren())
        if (auto* box = dynamic_cast<juce::FileChooserDialogBox*> (child))
            dialog = box;
    ASSERT_NE (dialog, nullptr);
    auto& lookAndFeel = dialog->getLookAndFeel();
    EXPECT_EQ (&lookAndFeel, w.editor.getCustomLookAndFeel().get());
    if (const auto dir = juce::SystemStats::getEnvironmentVariable ("OXLADE_SHOT_DIR", {}); dir.isNotEmpty())
    {
        juce::FileOutputStream out (juce::File (dir).getChildFile ("save-dialog-japanese.png"));
        out.setPosition (0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream (w.editor.createComponentSnapshot (w.editor.getLocalBounds(), true, 1.0f), out);
    }
    dialog->exitModalState (0);
    drainMessages();
}

TEST (CurveView, ThePointerReadOutIsNeverDrawnOverTheNodePopUp)
{
    // A node's gain typed into its pop-up moves the node and the pop-up with it, away from the
    // pointer; then the pointer moves down from inside the pop-up past its lower edge.
    Window w (100, true, true);
    auto& view = dynamic_cast<EQFreqView&> (Access::curveView (w.editor));
    set (w.processor(), "stepGain", 0.0f);
    drainMessages();
    const auto node = w.at (view, view.nodePosition (1));
    w.send (node, {});
    runFor (400);                                                 // the pop-up shows after a rest on the node
    w.editor.createComponentSnapshot (w.editor.getLocalBounds()); // lays out the pop-up
    ASSERT_FALSE (view.getPopupArea().isEmpty());
    w.send (w.at (view, view.getPopupArea().getCentre()), {});
    view.openInlineEditor (1, 1);
    w.type ("6");
    w.key (juce::KeyPress::returnKey);
    const auto shotDir = juce::SystemStats::getEnvironmentVariable ("OXLADE_SHOT_DIR", {});
    bool shotTaken = false;
    for (int step = 0; step < 40; ++step)
    {
        const auto image = w.editor.createComponentSnapshot (w.editor.getLocalBounds(), true, 1.0f);
        const auto popup = view.getPopupArea();
        if (popup.isEmpty())
            break; // faded, a while after the pointer left its node
        const auto pointer = view.getPointerPosition();
        if (view.showsPointerReadout())
        {
            EXPECT_FALSE (view.pointerReadoutBox (pointer).intersects (popup)) << pointer.toString();
            if (!shotTaken && shotDir.isNotEmpty() && pointer.y > popup.getBottom())
            {
                juce::FileOutputStream out (juce::File (shotDir).getChildFile ("curve-readout-below-popup.png"));
                out.setPosition (0);
                out.truncate();
                juce::PNGImageFormat().writeImageToStream (image, out);
                shotTaken = true;
            }
        }
        w.send (w.at (view, { popup.getCentreX(), popup.getCentreY() + 3.0f * (float) step }), {});
        drainMessages();
    }
}
