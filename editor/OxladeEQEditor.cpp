#include "editor/OxladeEQEditor.h"

#include "editor/EditorLayout.h"
#include "editor/HelpTexts.h"

namespace oxlade
{
namespace
{
    constexpr int designWidth = EditorLayout::designWidth;
    int roundEven (double v) { return EditorLayout::roundEven (v); }

    const juce::String curveTextExpanded = juce::String::fromUTF8 ("\xe2\x96\xb2  EQ Curve");
    const juce::String curveTextFolded = juce::String::fromUTF8 ("\xe2\x96\xbc  EQ Curve");
    const juce::String knobTextVisible = juce::String::fromUTF8 ("\xe2\x96\xb2  EQ Knobs");
    const juce::String knobTextFolded = juce::String::fromUTF8 ("\xe2\x96\xbc  EQ Knobs");
} // namespace

//==============================================================================
OxladeEQEditor::OxladeEQEditor (OxladeEQProcessor& p)
    : juce::AudioProcessorEditor (p)
    , eqProcessor (p)
{
    lookAndFeel = std::make_shared<CustomLookAndFeel>();
    setLookAndFeel (lookAndFeel.get());
    usableScreenArea = [this]() -> juce::Rectangle<int> {
        if (getPeer() == nullptr)
            return {};
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
            return display->userArea;
        return {};
    };

    topBar = std::make_unique<TopBar> (eqProcessor);
    trimMeterRow = std::make_unique<TrimMeterRow> (eqProcessor);
    micLinePanel = std::make_unique<MicLinePanel> (eqProcessor);
    eqPanel = std::make_unique<EQPanel> (eqProcessor);
    eqFreqView = std::make_unique<EQFreqView> (eqProcessor);
    bottomBar = std::make_unique<BottomBar> (eqProcessor);

    addAndMakeVisible (*topBar);
    addAndMakeVisible (*trimMeterRow);
    addAndMakeVisible (*micLinePanel);
    addAndMakeVisible (*eqPanel);
    addAndMakeVisible (*bottomBar);
    addChildComponent (*eqFreqView);

    helpOverlay = std::make_unique<HelpOverlay> (*this, *lookAndFeel);
    poller = std::make_unique<EditorPoller> (eqProcessor, EditorPoller::Panels{ *topBar, *trimMeterRow, *micLinePanel, *eqPanel, *eqFreqView, *bottomBar }, *helpOverlay);

    // A bypass toggled on a gain knob reshapes the curve; one toggled on a node dims the knob.
    eqPanel->onChange = [this] { eqFreqView->triggerAsyncUpdate(); };
    eqFreqView->onEdit = [this] { eqPanel->refreshBypassStates(); };

    eqCurveExpanded = eqProcessor.ui.uiEqCurveExpanded.load();
    eqKnobVisible = eqProcessor.ui.uiEqKnobVisible.load();
    helpOverlay->setJapanese (eqProcessor.ui.uiLanguageJa.load());

    eqCurveToggle = std::make_unique<juce::TextButton>();
    eqCurveToggle->getProperties().set ("noBorder", true);
    eqCurveToggle->onClick = [this] {
        toggleEqCurve();
        settingsEdited();
    };
    eqKnobToggle = std::make_unique<juce::TextButton>();
    eqKnobToggle->getProperties().set ("noBorder", true);
    eqKnobToggle->getProperties().set ("noTopDivider", true);
    eqKnobToggle->onClick = [this] {
        toggleEqKnobs();
        settingsEdited();
    };
    updateFoldButtonTexts();
    addAndMakeVisible (*eqCurveToggle);
    addChildComponent (*eqKnobToggle);

    for (auto* panel : std::initializer_list<juce::Component*>{ topBar.get(), trimMeterRow.get(), micLinePanel.get(), eqPanel.get(), bottomBar.get() })
        panel->addMouseListener (this, true);
    eqCurveToggle->addMouseListener (this, false);
    eqKnobToggle->addMouseListener (this, false);

    constrainer.setFoldState (eqCurveExpanded, eqKnobVisible);
    setConstrainer (&constrainer);

    // The corner resizer remembers the window size when a drag ends.
    class CaptureOnReleaseCorner : public juce::ResizableCornerComponent
    {
    public:
        using juce::ResizableCornerComponent::ResizableCornerComponent;
        std::function<void()> onRelease;

        void mouseUp (const juce::MouseEvent& e) override
        {
            juce::ResizableCornerComponent::mouseUp (e);
            if (onRelease)
                onRelease();
        }
    };
    auto corner = std::make_unique<CaptureOnReleaseCorner> (this, &constrainer);
    corner->onRelease = [this] { settingsEdited(); };
    resizer = std::move (corner);
    resizer->setAlwaysOnTop (true);
    addAndMakeVisible (*resizer);
    setResizable (true, true);
    // The framework's own corner lies under ours, so every drag ends in onRelease.
    resizer->toFront (false);

    wirePanels();
    // Clicks on the background give the editor the focus, so its keys (undo, redo) work there.
    setWantsKeyboardFocus (true);
    focusMark = std::make_unique<FocusMark> (*this);

    applyScaleSize (eqProcessor.ui.uiScalePercent.load());
    settingsGenerationSeen = eqProcessor.presetGeneration.load();
    poller->syncDisplaySettings (eqCurveExpanded);
    startTimerHz (30);
}

OxladeEQEditor::~OxladeEQEditor()
{
    // An About box still open would outlive the look and feel it draws with: close it first.
    menus->closeAbout();
    stopTimer();
    setConstrainer (nullptr); // the window peer must not keep a pointer to our constrainer
    setLookAndFeel (nullptr);

    poller.reset();
    helpOverlay.reset();
    resizer.reset();
    menus.reset();
    eqKnobToggle.reset();
    eqCurveToggle.reset();
    bottomBar.reset();
    eqFreqView.reset();
    eqPanel.reset();
    micLinePanel.reset();
    trimMeterRow.reset();
    topBar.reset();

    lookAndFeel.reset();
}

//==============================================================================
int OxladeEQEditor::largestFittingScale() const
{
    const auto screen = usableScreenArea ? usableScreenArea() : juce::Rectangle<int>();
    if (screen.isEmpty())
        return 200;
    return EditorLayout::largestScaleFitting (screen.withTrimmedTop (hostTitleBarAllowance), eqCurveExpanded, eqKnobVisible);
}

void OxladeEQEditor::applyScaleSize (int percent)
{
    // The constrainer's limits (855 to 2280 wide) are the scales 75 % to 200 %; a stored value
    // outside them (a damaged state) must not produce an unusable window. Nor may a window
    // larger than the screen: its bottom bar and resize corner would be out of reach.
    const int wanted = juce::jlimit (75, 200, percent);
    percent = juce::jlimit (75, juce::jmin (200, largestFittingScale()), percent);
    const auto size = EditorLayout::sizeForScale (percent, eqCurveExpanded, eqKnobVisible);
    // A size the screen cut down is not the user's choice: the chosen scale stays remembered and
    // comes back when it fits again (the curve folded, a larger screen).
    const juce::ScopedValueSetter<bool> keep (keepChosenScale, keepChosenScale || percent < wanted);
    setSize (size.x, size.y);
}

void OxladeEQEditor::applyWindowScale (int percent)
{
    eqProcessor.ui.uiScalePercent.exchange (percent);
    settingsEdited();
    applyScaleSize (percent);
    // The resize dismissed the settings menu this was chosen from: open it again, at the new
    // size, once the resize is done.
    juce::Component::SafePointer<OxladeEQEditor> safe (this);
    juce::MessageManager::callAsync ([safe] {
        if (auto* editor = safe.getComponent(); editor != nullptr && !editor->menus->settingsMenu.isVisible())
            editor->showSettingsMenu();
    });
}

void OxladeEQEditor::toggleEditWhileBypassed()
{
    auto& flag = eqProcessor.ui.editWhileBypassed;
    flag.exchange (!flag.load());
    eqPanel->refreshBypassStates();
    micLinePanel->refreshBypassStates();
    bottomBar->refreshLecfState();
    eqProcessor.noteStateEdited();
}

void OxladeEQEditor::settingsEdited()
{
    eqProcessor.rememberUiSettings();
    eqProcessor.noteStateEdited();
}

void OxladeEQEditor::updateFoldButtonTexts()
{
    eqCurveToggle->setButtonText (eqCurveExpanded ? curveTextExpanded : curveTextFolded);
    eqKnobToggle->setButtonText (eqKnobVisible ? knobTextVisible : knobTextFolded);
}

void OxladeEQEditor::applyFoldState()
{
    updateFoldButtonTexts();
    constrainer.setFoldState (eqCurveExpanded, eqKnobVisible);
    setConstrainer (&constrainer);
    // An unfolded section grows the window downwards at the chosen scale; where the screen ends
    // the scale steps down for as long as it must.
    const juce::ScopedValueSetter<bool> keep (keepChosenScale, true);
    applyScaleSize (eqProcessor.ui.uiScalePercent.load());
}

void OxladeEQEditor::toggleEqCurve()
{
    eqCurveExpanded = !eqCurveExpanded;
    eqProcessor.ui.uiEqCurveExpanded.exchange (eqCurveExpanded);
    if (!eqCurveExpanded)
    {
        eqKnobVisible = true;
        eqProcessor.ui.uiEqKnobVisible.exchange (true);
    }
    poller->feedAnalyser (eqCurveExpanded);
    applyFoldState();
}

void OxladeEQEditor::toggleEqKnobs()
{
    eqKnobVisible = !eqKnobVisible;
    eqProcessor.ui.uiEqKnobVisible.exchange (eqKnobVisible);
    applyFoldState();
    resized();
    repaint();
}

//==============================================================================
void OxladeEQEditor::resized()
{
    const int width = getWidth(), height = getHeight();
    if (width <= 0 || height <= 0 || topBar == nullptr)
        return;

    const auto layout = EditorLayout::forFold (eqCurveExpanded, eqKnobVisible);
    const auto bounds = layout.place (width, height);
    eqPanelCompact = layout.eqPanelCompact;

    const double s = width / (double) designWidth;
    if (!keepChosenScale)
        eqProcessor.ui.uiScalePercent.exchange (roundEven (s * 100.0));
    lookAndFeel->uiScale = (float) juce::jlimit (0.75, 1.5, s);

    topBar->setBounds (bounds.topBar);
    trimMeterRow->setBounds (bounds.trimRow);
    micLinePanel->setBounds (bounds.micLine);

    eqPanel->setVisible (true);
    if (eqPanel->isCompact() != layout.eqPanelCompact)
    {
        eqPanel->setCompact (layout.eqPanelCompact);
        updateFocusOrder(); // the compact row has an order of its own
    }
    eqPanel->setBounds (bounds.eqPanel);
    if (layout.eqPanelOverlaid)
    {
        eqPanel->toFront (false);
        eqPanel->setInterceptsMouseClicks (false, true);
    }
    else
        eqPanel->setInterceptsMouseClicks (true, true);

    bottomBar->setBounds (bounds.bottomBar);

    // A hidden part keeps the bounds it had.
    eqKnobToggle->setVisible (bounds.knobToggleShown);
    if (bounds.knobToggleShown)
        eqKnobToggle->setBounds (bounds.knobToggle);
    eqCurveToggle->setVisible (bounds.curveToggleShown);
    if (bounds.curveToggleShown)
        eqCurveToggle->setBounds (bounds.curveToggle);
    eqFreqView->setVisible (bounds.curveViewShown);
    if (bounds.curveViewShown)
        eqFreqView->setBounds (bounds.curveView);

    resizer->setBounds (bounds.resizer);
    resizer->toFront (false);

    // Menus and inline fields are placed for the old size: close them (a typed value is kept).
    if (menus != nullptr)
        menus->closeMenus();
    settleTypedValues (true);

    // Aspect upkeep after a resize the constrainer did not shape (e.g. a host's own size).
    if (!eqCurveExpanded)
    {
        const int target = layout.heightForWidth (width);
        if (std::abs (height - target) <= 1)
            pendingAspectSize = {};
        else if (pendingAspectSize != juce::Point<int> (width, target))
        {
            pendingAspectSize = { width, target };
            postAspectCorrection (width, target, false);
        }
    }
    else
    {
        const int target = constrainer.minimumHeightFor (width);
        if (height < target - 1)
            postAspectCorrection (width, target, true);
    }
}

void OxladeEQEditor::postAspectCorrection (int targetWidth, int targetHeight, bool whenCurveExpanded)
{
    ++aspectCorrectionsPosted;
    juce::Component::SafePointer<OxladeEQEditor> safe (this);
    juce::MessageManager::callAsync ([safe, targetWidth, targetHeight, whenCurveExpanded] {
        auto* editor = safe.getComponent();
        if (editor == nullptr || editor->eqCurveExpanded != whenCurveExpanded || editor->getWidth() != targetWidth)
            return;
        const int h = editor->getHeight();
        const bool stillWrong = whenCurveExpanded ? h < targetHeight - 1 : std::abs (h - targetHeight) > 1;
        if (stillWrong)
            editor->setSize (targetWidth, targetHeight);
    });
}

//==============================================================================
EditorBackground::Frame OxladeEQEditor::backgroundFrame() const
{
    EditorBackground::Frame f;
    f.width = getWidth();
    f.height = getHeight();
    f.topBarBottom = topBar->getBottom();
    f.trimRow = trimMeterRow->getBounds();
    f.micLine = micLinePanel->getBounds();
    f.eqPanel = eqPanel->getBounds();
    f.curveToggle = eqCurveToggle->getBounds();
    f.knobToggle = eqKnobToggle->getBounds();
    f.eqShown = eqPanel->isVisible();
    f.eqCompact = eqPanelCompact;
    f.knobsVisible = eqKnobVisible;
    f.curveToggleShown = eqCurveToggle->isVisible();
    f.knobToggleShown = eqKnobToggle->isVisible();
    return f;
}

void OxladeEQEditor::paint (juce::Graphics& g)
{
    if (getWidth() < 1 || getHeight() < 1)
        return;
    juce::Point<int> textureOrigin;
    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
        textureOrigin = top->getLocalPoint (this, juce::Point<int>());
    background.paint (g, backgroundFrame(), textureOrigin);
}

void OxladeEQEditor::parentHierarchyChanged()
{
    if (rendererChosen)
        return;
    if (auto* peer = getPeer())
    {
        peer->setCurrentRenderingEngine (0); // the software renderer
        rendererChosen = true;
        // Now the screen is known: a size chosen before may not fit it.
        applyScaleSize (eqProcessor.ui.uiScalePercent.load());
    }
}

//==============================================================================
void OxladeEQEditor::setHelpText (juce::Component& component, const juce::String& combinedText) { helpOverlay->setText (component, combinedText); }

void OxladeEQEditor::mouseMove (const juce::MouseEvent& e) { helpOverlay->mouseMovedOver (e.eventComponent); }

void OxladeEQEditor::setHelpMode (bool on)
{
    helpOverlay->setActive (on);
    eqProcessor.ui.uiHelpMode.exchange (on);
    settingsEdited();
}

void OxladeEQEditor::setLanguage (bool japanese)
{
    helpOverlay->setJapanese (japanese);
    eqProcessor.ui.uiLanguageJa.exchange (japanese);
    settingsEdited();
}

void OxladeEQEditor::paintOverChildren (juce::Graphics& g)
{
    if (focusMark != nullptr)
        focusMark->paint (g);
    helpOverlay->paint (g);
}

//==============================================================================
bool OxladeEQEditor::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (!mods.isCommandDown() || mods.isAltDown())
        return false;
    const auto letter = juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) key.getKeyCode());
    auto& undo = eqProcessor.undoManager;
    // As the top bar's undo and redo buttons do.
    if (letter == 'z' && !mods.isShiftDown())
    {
        undo.undo();
        eqProcessor.noteStateEdited();
        return true;
    }
    if ((letter == 'z' && mods.isShiftDown()) || (letter == 'y' && !mods.isShiftDown()))
    {
        undo.redo();
        eqProcessor.noteStateEdited();
        return true;
    }
    return false;
}

void OxladeEQEditor::settleTypedValues (bool commit)
{
    if (topBar == nullptr)
        return;
    // Collected first: closing a field removes a child.
    juce::Array<juce::Component::SafePointer<juce::Component>> all;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c) {
        all.add (&c);
        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (*this);
    for (auto& c : all)
    {
        if (auto* knob = dynamic_cast<KnobComponent*> (c.getComponent()))
            knob->settleValueEditor (commit);
        else if (auto* drag = dynamic_cast<DragValue*> (c.getComponent()))
            commit ? drag->commitValueEditor() : drag->cancelValueEditor();
    }
    eqPanel->closeGainEditor (commit);
    eqFreqView->closeInlineEditor (commit);
}

void OxladeEQEditor::timerCallback()
{
    auto& ui = eqProcessor.ui;
    if (ui.uiLanguageJa.load() != helpOverlay->isJapanese())
        helpOverlay->setJapanese (ui.uiLanguageJa.load());

    // Settings changed behind the editor's back (a host state restore) are adopted here.
    if (ui.uiEqCurveExpanded.load() != eqCurveExpanded)
        toggleEqCurve();
    if (ui.uiEqKnobVisible.load() != eqKnobVisible)
        toggleEqKnobs();
    if (ui.uiScalePercent.load() != roundEven (getWidth() * 100.0 / designWidth))
        applyScaleSize (ui.uiScalePercent.load());

    // Settings replaced behind the editor's back (a host restore, automation of the A/B slot):
    // what was being typed belonged to the settings that are gone.
    if (const auto generation = eqProcessor.presetGeneration.load(); generation != settingsGenerationSeen)
    {
        settingsGenerationSeen = generation;
        settleTypedValues (false);
    }

    poller->syncDisplaySettings (eqCurveExpanded);
    poller->tick (eqCurveExpanded, menus->presetMenu.isVisible());
    helpOverlay->tick();
}

//==============================================================================
void OxladeEQEditor::wirePanels()
{
    auto sink = [this] (juce::Component& c, const juce::String& text) { setHelpText (c, text); };
    topBar->registerHelp (sink);
    micLinePanel->registerHelp (sink);
    bottomBar->registerHelp (sink);
    // The EQ panel and the trim row name their controls by help key.
    auto byKey = [sink] (juce::Component& c, const juce::String& key) { HelpTexts::registerControl (sink, c, key); };
    eqPanel->registerHelp (byKey);
    trimMeterRow->registerHelp (byKey);

    topBar->onSettings = [this] { showSettingsMenu(); };
    topBar->onPresetMenu = [this] { showPresetMenu(); };
    topBar->onHelpToggled = [this] (bool on) { setHelpMode (on); };
    topBar->onMeterModeChanged = [this] (bool peak) {
        eqProcessor.ui.uiPeakMode.store (peak);
        settingsEdited();
    };

    topBar->beforeSettingsChange = [this] { settleTypedValues (true); };
    micLinePanel->onChannelSelected = [this] (int channel) {
        settleTypedValues (true); // into the channel it was typed for
        topBar->setCopyDirection (channel);
        eqPanel->setChannel (channel);
    };
    micLinePanel->onDisplayChange = [this] { eqFreqView->repaint(); };
    topBar->setCopyDirection (micLinePanel->selectedChannel);
    eqPanel->setChannel (micLinePanel->selectedChannel);

    auto& ui = eqProcessor.ui;
    bottomBar->onFftToggle = [this] (bool on) {
        eqProcessor.ui.uiFftEnabled.store (on);
        settingsEdited();
    };
    bottomBar->onDbScale = [this] (int scale) {
        eqProcessor.ui.uiDbScale.store (scale);
        settingsEdited();
    };
    bottomBar->onFftOrder = [this] (int order) {
        eqProcessor.ui.uiFftSize.store (juce::jlimit (0, 2, order - 11));
        settingsEdited();
    };
    bottomBar->onOctCorr = [this] (float slope) {
        eqProcessor.ui.uiOctCorr.store (slope <= 0.0f ? 0 : (slope < 4.0f ? 1 : 2));
        settingsEdited();
    };
    bottomBar->setDisplayState (ui.uiFftEnabled.load(), ui.uiFftSize.load(), ui.uiOctCorr.load(), ui.uiDbScale.load());

    topBar->setMonoLayout (poller->isMono());
    micLinePanel->setMono (poller->isMono());

    menus = std::make_unique<EditorMenus> (*this, eqProcessor, *topBar, *lookAndFeel);
    menus->onLanguage = [this] (bool japanese) { setLanguage (japanese); };
    menus->onEditWhileBypassed = [this] { toggleEditWhileBypassed(); };
    menus->onWindowScale = [this] (int percent) { applyWindowScale (percent); };

    updateFocusOrder();
}

void OxladeEQEditor::updateFocusOrder()
{
    // Keyboard focus runs top bar, trim row, Mic/Line panel, the EQ bands from low to high,
    // then the bottom bar. The traverser orders each panel's controls by these numbers and the
    // panels themselves (and the fold buttons between them) by their place, top to bottom.
    std::vector<juce::Component*> order;
    auto append = [&order] (const std::vector<juce::Component*>& part) { order.insert (order.end(), part.begin(), part.end()); };
    append (topBar->focusOrder());
    append (trimMeterRow->focusOrder());
    append (micLinePanel->focusOrder());
    append (eqPanel->focusOrder());
    append (bottomBar->focusOrder());
    int index = 1;
    for (auto* c : order)
    {
        c->setWantsKeyboardFocus (true);
        c->setExplicitFocusOrder (index++);
    }
    for (auto* panel : std::initializer_list<juce::Component*>{ topBar.get(), trimMeterRow.get(), micLinePanel.get(), eqPanel.get(), bottomBar.get() })
        panel->setFocusContainerType (juce::Component::FocusContainerType::none);
}

void OxladeEQEditor::showSettingsMenu() { menus->toggleSettings (helpOverlay->isJapanese()); }

void OxladeEQEditor::showPresetMenu() { menus->togglePresets(); }

bool OxladeEQEditor::previewHelp (const juce::String& key) { return helpOverlay->preview (key); }

void OxladeEQEditor::showAboutBox() { menus->showAbout(); }

//==============================================================================
juce::AudioProcessorEditor* OxladeEQProcessor::createEditor()
{
    return new OxladeEQEditor (*this);
}
} // namespace oxlade
