#pragma once

#include "core/OxladeEQProcessor.h"
#include "editor/BottomBar.h"
#include "editor/CustomLookAndFeel.h"
#include "editor/EQFreqView.h"
#include "editor/EQPanel.h"
#include "editor/EditorBackground.h"
#include "editor/HelpOverlay.h"
#include "editor/MicLinePanel.h"
#include "editor/OptionsMenu.h"
#include "editor/ProportionalMinHeightConstrainer.h"
#include "editor/TopBar.h"
#include "editor/TrimMeterRow.h"

#include <functional>
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <unordered_map>

namespace oxlade
{
/** The plug-in window: six panels of the hardware-style front placed by `EditorLayout` in three
    fold states, two fold buttons, the resize machinery, the background (`EditorBackground`) and
    the help overlay (`HelpOverlay`). A 30 Hz timer carries the processor's UI settings and published values
    into the panels. Message thread only. */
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

private:
    void syncUiState();
    void applyFoldState();
    void applyScaleSize (int percent);
    void updateFoldButtonTexts();
    void postAspectCorrection (int targetWidth, int targetHeight, bool whenCurveExpanded);
    EditorBackground::Frame backgroundFrame() const;
    void wirePanels();
    void panelTick();
    void updateFocusOrder();

    OxladeEQProcessor& eqProcessor;

    std::shared_ptr<CustomLookAndFeel> lookAndFeel;

    std::unique_ptr<TopBar> topBar;
    std::unique_ptr<TrimMeterRow> trimMeterRow;
    std::unique_ptr<MicLinePanel> micLinePanel;
    std::unique_ptr<EQPanel> eqPanel;
    std::unique_ptr<EQFreqView> eqFreqView;
    std::unique_ptr<BottomBar> bottomBar;

    EditorBackground background;

    std::unique_ptr<OptionsMenu> settingsMenu, presetMenu;
    uint32_t lastPresetGeneration = 0;
    int lastSlotPresetId = -1;
    bool lastSlotB = false;

    std::unique_ptr<juce::TextButton> eqCurveToggle;
    bool eqCurveExpanded = false;
    std::unique_ptr<juce::TextButton> eqKnobToggle;
    bool eqKnobVisible = true;
    bool eqPanelCompact = false;

    // Timer bookkeeping.
    float cpuPercent = 0.0f;
    int cpuTicks = 0;
    int undoTicks = 0;
    int meterTicks = 0;
    float grHeldDb = 0.0f;
    int grHoldTicks = 0;
    bool lastMono = false;

    ProportionalMinHeightConstrainer constrainer;
    juce::Point<int> pendingAspectSize;
    int aspectCorrectionsPosted = 0;

    std::unique_ptr<juce::ResizableCornerComponent> resizer;

    // The UI settings last applied by syncUiState.
    struct UiCache
    {
        bool helpMode = false, peakMode = false, fftEnabled = true;
        int fftSizeIndex = -1, octCorrIndex = -1, dbScale = -1;
    } uiCache;

    std::unique_ptr<HelpOverlay> helpOverlay;

    bool firstTickDone = false, rendererChosen = false;

    /** The About box while it is open (it deletes itself when dismissed). */
    juce::Component::SafePointer<juce::AlertWindow> aboutBox;

    friend struct EditorTestAccess;
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OxladeEQEditor)
};
} // namespace oxlade
