#pragma once

#include "core/OxladeEQProcessor.h"
#include "editor/BottomBar.h"
#include "editor/CustomLookAndFeel.h"
#include "editor/EQFreqView.h"
#include "editor/EQPanel.h"
#include "editor/EditorBackground.h"
#include "editor/EditorMenus.h"
#include "editor/EditorPoller.h"
#include "editor/FocusMark.h"
#include "editor/HelpOverlay.h"
#include "editor/MicLinePanel.h"
#include "editor/ProportionalMinHeightConstrainer.h"
#include "editor/TopBar.h"
#include "editor/TrimMeterRow.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>

namespace oxlade
{
/** The plug-in window: six panels of the hardware-style front placed by `EditorLayout` in three
    fold states, two fold buttons, the resize machinery, the background (`EditorBackground`), the
    help overlay (`HelpOverlay`) and the menus (`EditorMenus`). A 30 Hz timer adopts the fold
    state and scale the processor holds, then lets `EditorPoller` carry the rest into the panels.
    Message thread only. */
class OxladeEQEditor : public juce::AudioProcessorEditor,
                       public juce::Timer
{
public:
    explicit OxladeEQEditor (OxladeEQProcessor&);
    ~OxladeEQEditor() override;

    void mouseMove (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    /** Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo (Cmd on macOS), through the undo manager of
        the top bar's buttons, whichever control has the focus; other keys go on to the host. */
    bool keyPressed (const juce::KeyPress&) override;

    /** Fold operations of the two toggle buttons (also applied when the processor's flags
        change, e.g. by a host state restore). */
    void toggleEqCurve();
    void toggleEqKnobs();

    void setHelpMode (bool on);
    /** true: help texts in Japanese. */
    void setLanguage (bool japanese);
    /** Resizes the window to a scale in percent and remembers it. */
    void applyWindowScale (int percent);
    /** Flips whether bypassed controls may still be edited. */
    void toggleEditWhileBypassed();
    /** A person changed an editor setting: new instances start from it, and the host is told the
        project changed. */
    void settingsEdited();

    /** Registers a component's help text: English, a blank line ("\n\n"), then Japanese. */
    void setHelpText (juce::Component& component, const juce::String& combinedText);

    std::shared_ptr<CustomLookAndFeel> getCustomLookAndFeel() const noexcept { return lookAndFeel; }

    /** Opens the settings menu under the gear button (rows rebuilt each time). */
    void showSettingsMenu();
    /** Opens the preset menu under the preset selector. */
    void showPresetMenu();
    /** Shows the help overlay at once for the control registered under a help key (previews and
        screenshots); false when no control has that key. */
    bool previewHelp (const juce::String& key);
    /** Shows the About box. */
    void showAboutBox();
    /** The usable area of the display the window is on (without task bars and docks); empty
        while the editor is not on screen (an off-screen render keeps any size). Tests give
        their own screen. */
    std::function<juce::Rectangle<int>()> usableScreenArea;
    const FocusMark* getFocusMark() const noexcept { return focusMark.get(); }

    /** Room kept above the window for a host's title bar. */
    static constexpr int hostTitleBarAllowance = 48;

    /** Commits (or drops) every value being typed into an inline field and closes the fields. */
    void settleTypedValues (bool commit);

private:
    void applyFoldState();
    void applyScaleSize (int percent);
    /** The largest scale the screen allows in the current fold state (200 off screen). */
    int largestFittingScale() const;
    void updateFoldButtonTexts();
    void postAspectCorrection (int targetWidth, int targetHeight, bool whenCurveExpanded);
    EditorBackground::Frame backgroundFrame() const;
    void wirePanels();
    void updateFocusOrder();

    OxladeEQProcessor& eqProcessor;

    std::shared_ptr<CustomLookAndFeel> lookAndFeel;

    std::unique_ptr<TopBar> topBar;
    std::unique_ptr<TrimMeterRow> trimMeterRow;
    std::unique_ptr<MicLinePanel> micLinePanel;
    std::unique_ptr<EQPanel> eqPanel;
    std::unique_ptr<EQFreqView> eqFreqView;
    std::unique_ptr<BottomBar> bottomBar;

    std::unique_ptr<HelpOverlay> helpOverlay;
    std::unique_ptr<EditorPoller> poller;
    std::unique_ptr<EditorMenus> menus;
    EditorBackground background;

    std::unique_ptr<juce::TextButton> eqCurveToggle, eqKnobToggle;
    bool eqCurveExpanded = false;
    bool eqKnobVisible = true;
    bool eqPanelCompact = false;
    /** Set while the window takes a size that is not the user's choice of scale (one the screen
        cut down, a fold change): the chosen scale stays as it was. */
    bool keepChosenScale = false;

    ProportionalMinHeightConstrainer constrainer;
    juce::Point<int> pendingAspectSize;
    int aspectCorrectionsPosted = 0;
    std::unique_ptr<juce::ResizableCornerComponent> resizer;

    bool rendererChosen = false;
    std::unique_ptr<FocusMark> focusMark;
    uint32_t settingsGenerationSeen = 0;

    friend struct EditorTestAccess;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OxladeEQEditor)
};
} // namespace oxlade
