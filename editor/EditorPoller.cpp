#include "editor/EditorPoller.h"

#include "dsp/AsymTanhClipper.h"

namespace oxlade
{
EditorPoller::EditorPoller (OxladeEQProcessor& p, Panels editorPanels, HelpOverlay& overlay)
    : processor (p)
    , panels (editorPanels)
    , helpOverlay (overlay)
    , lastMono (p.getMainBusNumOutputChannels() <= 1)
    , lastPresetGeneration (p.presetGeneration.load())
{
}

void EditorPoller::feedAnalyser (bool curveShown) { processor.analyserFeedEnabled.store (curveShown && applied.fftEnabled); }

void EditorPoller::syncDisplaySettings (bool curveShown)
{
    auto& ui = processor.ui;
    DisplaySettings now;
    now.helpMode = ui.uiHelpMode.load();
    now.peakMode = ui.uiPeakMode.load();
    now.fftEnabled = ui.uiFftEnabled.load();
    now.fftSizeIndex = juce::jlimit (0, 2, ui.uiFftSize.load());
    now.octCorrIndex = juce::jlimit (0, 2, ui.uiOctCorr.load());
    now.dbScale = ui.uiDbScale.load();

    if (now.helpMode == applied.helpMode && now.peakMode == applied.peakMode && now.fftEnabled == applied.fftEnabled
        && now.fftSizeIndex == applied.fftSizeIndex && now.octCorrIndex == applied.octCorrIndex && now.dbScale == applied.dbScale)
        return;

    panels.topBar.setHelpButtonState (now.helpMode);
    panels.topBar.setMeterModeDisplay (now.peakMode);
    panels.bottomBar.setDisplayState (now.fftEnabled, now.fftSizeIndex, now.octCorrIndex, now.dbScale);
    helpOverlay.setActive (now.helpMode);

    if (now.peakMode != applied.peakMode || applied.fftSizeIndex < 0)
        panels.trimMeterRow.setMeterMode (now.peakMode);
    auto& view = panels.eqFreqView;
    view.setFftEnabled (now.fftEnabled);
    view.setFftOrder (11 + now.fftSizeIndex);
    view.setOctaveSlope (now.octCorrIndex == 0 ? 0.0f : (now.octCorrIndex == 1 ? 3.0f : 4.5f));
    view.setDbScale (now.dbScale);

    applied = now;
    feedAnalyser (curveShown);
}

void EditorPoller::tick (bool curveShown, bool presetMenuOpen)
{
    // Parameter edits are grouped into half-second undo steps.
    if (++undoTicks >= 15)
    {
        undoTicks = 0;
        processor.undoManager.beginNewTransaction();
    }

    // The CPU read-out changes three times a second: readable, and cheap.
    if (++cpuTicks >= 10)
    {
        cpuTicks = 0;
        panels.bottomBar.setCpu (processor.cpuLoad.load() * 100.0f);
    }

    const bool mono = processor.getMainBusNumOutputChannels() <= 1;
    if (mono != lastMono)
    {
        lastMono = mono;
        panels.topBar.setMonoLayout (mono);
        panels.micLinePanel.setMono (mono);
    }

    panels.trimMeterRow.updateMeters();
    if (++meterTicks >= 3)
    {
        meterTicks = 0;
        panels.trimMeterRow.updateReadouts();
    }

    // The curve view follows the channel layout and the edited channel.
    auto& view = panels.eqFreqView;
    const bool linked = processor.parameters.getRawParameterValue ("stereoLink")->load() > 0.5f;
    const bool ms = processor.parameters.getRawParameterValue ("msStereoMode")->load() > 0.5f;
    view.setChannelState (mono, ms, linked, panels.eqPanel.getChannel());
    view.setDisplayedChannel (panels.eqPanel.getChannel(), linked);
    view.pollCurves();

    feedAnalyser (curveShown);
    if (curveShown && applied.fftEnabled && view.isVisible())
        view.updateSpectrum();

    // Clipper gain reduction: held for 12 ticks, then falling at 40 dB/s.
    const float reduction = (float) clipperGainReductionDb (processor.clipperGainReduction.takeLargest());
    if (reduction > grHeldDb)
    {
        grHeldDb = reduction;
        grHoldTicks = 12;
    }
    else if (grHoldTicks > 0)
        --grHoldTicks;
    else
        grHeldDb = juce::jmax (0.0f, grHeldDb - 1.3333334f);

    panels.micLinePanel.updateAutoGainStatus();
    panels.bottomBar.setGr (juce::jlimit (0.0f, 1.0f, grHeldDb / 6.0f), grHeldDb);
    updatePresetDisplay (presetMenuOpen);
}

void EditorPoller::updatePresetDisplay (bool presetMenuOpen)
{
    // The list is rebuilt only while the preset menu is closed, so that its rows stay what the
    // user sees; the flag waits until then.
    bool listRebuilt = false;
    if (!presetMenuOpen && processor.presetListChanged.exchange (false))
    {
        panels.topBar.refreshPresetList();
        listRebuilt = true; // a save names its preset: the selector shows it from the new list
    }
    const auto generation = processor.presetGeneration.load();
    const bool slotB = processor.isSlotBActive();
    const int slotId = (slotB ? processor.slotPresetIdB : processor.slotPresetIdA).load();
    if (listRebuilt || generation != lastPresetGeneration || slotB != lastSlotB || slotId != lastSlotPresetId)
    {
        lastPresetGeneration = generation;
        lastSlotB = slotB;
        lastSlotPresetId = slotId;
        panels.topBar.refreshSlotDisplay (false);
        // A wholesale change (an undone switch or load, say) may bring other bypass flags.
        panels.eqPanel.refreshBypassStates();
        panels.micLinePanel.refreshBypassStates();
        panels.bottomBar.refreshLecfState();
        panels.eqFreqView.triggerAsyncUpdate();
    }
}
} // namespace oxlade
