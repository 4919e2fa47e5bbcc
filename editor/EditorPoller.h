#pragma once

#include "core/OxladeEQProcessor.h"
#include "editor/BottomBar.h"
#include "editor/EQFreqView.h"
#include "editor/EQPanel.h"
#include "editor/HelpOverlay.h"
#include "editor/MicLinePanel.h"
#include "editor/TopBar.h"
#include "editor/TrimMeterRow.h"

namespace oxlade
{
/** What the editor's 30 Hz timer carries from the processor into the panels: the display
    settings (help and meter mode, analyser), half-second undo steps, meters and read-outs (CPU
    every 10th tick), the channel layout, the curve view's channels and spectrum, the clipper's
    held gain reduction, and the preset list and A/B slot. The fold state and the window scale
    are the editor's own (it adopts them before each tick). Message thread only. */
class EditorPoller
{
public:
    struct Panels
    {
        TopBar& topBar;
        TrimMeterRow& trimMeterRow;
        MicLinePanel& micLinePanel;
        EQPanel& eqPanel;
        EQFreqView& eqFreqView;
        BottomBar& bottomBar;
    };

    EditorPoller (OxladeEQProcessor&, Panels, HelpOverlay&);

    /** Applies the processor's display settings where they changed since the last call.
        `curveShown`: the curve view is unfolded (the analyser is fed only then). */
    void syncDisplaySettings (bool curveShown);

    /** Feeds the analyser while the curve is shown and the analyser is on. */
    void feedAnalyser (bool curveShown);

    /** One tick, after the display settings; `presetMenuOpen` holds back the preset list. */
    void tick (bool curveShown, bool presetMenuOpen);

    /** The output has one channel (the main bus as last seen). */
    bool isMono() const noexcept { return lastMono; }

private:
    void updatePresetDisplay (bool presetMenuOpen);

    OxladeEQProcessor& processor;
    Panels panels;
    HelpOverlay& helpOverlay;

    // The display settings last applied.
    struct DisplaySettings
    {
        bool helpMode = false, peakMode = false, fftEnabled = true;
        int fftSizeIndex = -1, octCorrIndex = -1, dbScale = -1;
    } applied;

    int undoTicks = 0, cpuTicks = 0, meterTicks = 0;
    // The clipper's gain reduction as shown, and how many more ticks it is held.
    float grHeldDb = 0.0f;
    int grHoldTicks = 0;
    bool lastMono;

    // The preset state last shown.
    uint32_t lastPresetGeneration;
    int lastSlotPresetId = -1;
    bool lastSlotB = false;

    friend struct EditorTestAccess;
    JUCE_DECLARE_NON_COPYABLE (EditorPoller)
};
} // namespace oxlade
