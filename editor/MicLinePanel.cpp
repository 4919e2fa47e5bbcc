/*
 * Builds and runs the Mic/Line strip: captions, the auto-gain buttons, Style and Filter buttons,
 * the Drive, Analog Expansion and Clip Gain trim knobs, the clipper choice pair and the stereo
 * link and channel buttons. Most controls follow parameters through attachments or through
 * watchParameter watchers, whose callbacks push parameter values into the buttons and knobs. Clip
 * Gain has no attachment: its watcher and its onValueChange carry values both ways, and its range
 * widens while Unity > Clip is on. Right-clicks flip the processor's bypass flags, after which
 * refreshBypassStates re-derives which knobs take input. The panel paints the knobs' label rings
 * and glows itself, and updateAutoGainStatus counts its calls as ticks.
 */
#include "editor/MicLinePanel.h"

#include "editor/KnobScale.h"

#include "editor/CustomLookAndFeel.h"
#include "editor/ParameterEdits.h"

namespace oxlade
{
namespace
{
    // Tags the button with the "vintageButton" property and sets a dark off colour with light text
    // and a blue on colour with dark text.
    void vintage (juce::TextButton& b)
    {
        b.getProperties().set ("vintageButton", true);
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1e1e1e));
        b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2f9fe0));
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff0f0f0));
        b.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff0f0f0f));
    }

    // Values under 0.05 read "OFF"; others are clamped to 0..100 and rounded, so 37.6 gives "38%"
    // and 0.05 gives "0%".
    juce::String percentText (double v)
    {
        if (v < 0.05)
            return "OFF";
        return juce::String (juce::roundToInt (juce::jlimit (0.0, 100.0, v))) + "%";
    }

    // Anything within 0.05 of zero reads "0.0 dB", so no "-0.0" appears; otherwise one decimal
    // with a "+" for positives, e.g. 12 gives "+12.0 dB" and -3.5 gives "-3.5 dB".
    juce::String decibelText (double x)
    {
        if (std::abs (x) < 0.05)
            return "0.0 dB";
        return (x > 0 ? "+" : "") + juce::String (x, 1) + " dB";
    }

    // Five label values per ring, matching the count of 5 that paint passes to drawRangeScale; the
    // wide clip scale is used while Unity > Clip is on.
    const double percentScale[] = { 0, 25, 50, 75, 100 };
    const double clipScale[] = { 0, 6, 12, 18, 24 };
    const double clipScaleWide[] = { -24, -12, 0, 12, 24 };
} // namespace

MicLinePanel::MicLinePanel (OxladeEQProcessor& p)
    : processor (p)
{
    setOpaque (false);
    auto& state = processor.parameters;

    // Texts are in column order: resized places captions[k] in column k, and refreshBypassStates
    // dims captions[3], the Analog Expansion caption.
    const char* const captionTexts[] = { "Auto Gain", "Voicing", "Drive", "Analog Expansion", "Clip Gain", "Clip Mode", "Stereo" };
    for (size_t i = 0; i < captions.size(); ++i)
    {
        captions[i].setText (captionTexts[i], juce::dontSendNotification);
        captions[i].setColour (juce::Label::textColourId, juce::Colour (0xff5bbef2));
        captions[i].setJustificationType (juce::Justification::centred);
        addAndMakeVisible (captions[i]);
    }

    // Both buttons share the vintage look; their texts and enabled states are rewritten by
    // updateAutoGainStatus.
    for (auto* b : { &autoInputButton, &autoOutputButton })
    {
        vintage (*b);
        addAndMakeVisible (*b);
    }
    // While any measurement runs (state not 0), either button cancels it, whichever mode it is in;
    // otherwise this one starts input measurement. Clearing noSignalLeft drops a "no signal" label
    // at once.
    autoInputButton.onClick = [this] {
        noSignalLeft = 0;
        if (processor.getAutoGainMeasurement().state() != 0)
            processor.cancelAutoMeasurement();
        else
            processor.startAutoInput();
    };
    autoOutputButton.onClick = [this] {
        noSignalLeft = 0;
        if (processor.getAutoGainMeasurement().state() != 0)
            processor.cancelAutoMeasurement();
        else
            processor.startAutoOutput();
    };

    vintage (styleButton);
    // The title and accessible value come from the parameter, so screen readers read its name and
    // current text.
    if (auto* param = state.getParameter (ParamID::styleA))
    {
        styleButton.setTitle (param->getName (64));
        styleButton.accessibleValue = [param] { return param->getCurrentValueAsText(); };
    }
    addAndMakeVisible (styleButton);
    // Steps the three-way style by d with wrap-around; adding 3 keeps the sum non-negative for d =
    // -1, e.g. c = 0, d = -1 gives 2, and c = 2, d = +1 gives 0.
    styleButton.onCycle = [this] (int d) {
        const int c = parameterIndex (processor.parameters, ParamID::styleA, 2);
        setParameterAsGesture (processor.parameters, ParamID::styleA, (float) ((c + d + 3) % 3));
    };
    // The index is clamped to 0..2 before indexing texts; index 0 is Style B and the button is lit
    // for the other two.
    styleWatcher = watchParameter (state, ParamID::styleA, [this] (float v) {
        styleIndex = juce::jlimit (0, 2, juce::roundToInt (v));
        static const char* const texts[] = { "Style B", "Style A", "Style BA" };
        styleButton.setButtonText (texts[styleIndex]);
        styleButton.setToggleState (styleIndex != 0, juce::dontSendNotification);
        styleButton.announceValueChange();
    });

    vintage (fltrButton);
    fltrButton.setClickingTogglesState (true);
    addAndMakeVisible (fltrButton);
    // The attachment keeps the toggle and the fltr parameter in step both ways, so no onClick is
    // needed.
    fltrAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, ParamID::fltr, fltrButton);
    if (auto* param = state.getParameter (ParamID::fltr))
        fltrButton.setTitle (param->getName (64));

    // Shared setup of the three trim knobs: the panel draws their label rings (externalScale) and
    // glows, Expansion gets the yellow trim and the others red, and all are continuous with the
    // same fallback angle span that paint uses for the ring.
    for (auto* k : { &driveKnob, &expansionKnob, &clipGainKnob })
    {
        addAndMakeVisible (*k);
        k->getProperties().set ("externalScale", true);
        k->panelDrawsGlow = true;
        k->trimStyle = true;
        k->trimColour = k == &expansionKnob ? 2 : 1;
        k->showValuePopup = k->showValueOnHover = k->popupUsesSliderText = true;
        k->continuous = true;
        k->fallbackFrame = 0;
        k->fallbackAngleOffset = -1.0245082f;
        k->fallbackAngleSpan = 2.6179938f;
        k->setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // The panel repaints on value and focus changes because it draws these knobs' rings and
        // glows; Clip Gain's onValueChange is replaced further down.
        k->onValueChange = [this] { repaint(); };
        k->onFocusChange = [this] { repaint(); };
    }

    driveAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, ParamID::drive, driveKnob);
    expansionAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (state, ParamID::analogExpansion, expansionKnob);
    // Drive and Expansion are attached, so only display text, the double-click default (the
    // parameter's normalised default converted to the knob's range) and the screen-reader
    // announcement are set here.
    for (auto [knob, id] : { std::pair<KnobComponent*, const char*> (&driveKnob, ParamID::drive), std::pair<KnobComponent*, const char*> (&expansionKnob, ParamID::analogExpansion) })
    {
        knob->textFromValueFunction = [] (double v) { return percentText (v); };
        if (auto* param = state.getParameter (id))
        {
            knob->setDoubleClickReturnValue (true, param->convertFrom0to1 (param->getDefaultValue()));
            knob->announceAs (param);
        }
        knob->onValueChange = [this] { repaint(); };
    }

    // Clip Gain works through its watcher: the knob's range widens while "Unity > Clip" is on.
    unityToClipOn = parameterValue (state, ParamID::unityToClip) > 0.5f;
    // The range is set from the Unity > Clip state read now; onUnityToClip changes it afterwards.
    clipGainKnob.setRange (unityToClipOn ? -24.0 : 0.0, 24.0, 0.01);
    clipGainKnob.textFromValueFunction = [] (double v) { return decibelText (v); };
    clipGainKnob.setDoubleClickReturnValue (true, 0.0);
    clipGainKnob.announceAs (state.getParameter (ParamID::clipperDrive));
    // Parameter to knob: the guard makes onValueChange skip writing the value straight back to the
    // parameter.
    clipDriveWatcher = watchParameter (state, ParamID::clipperDrive, [this] (float v) {
        const juce::ScopedValueSetter<bool> guard (updatingClipKnob, true);
        clipGainKnob.setValue (v, juce::dontSendNotification);
        repaint();
    });
    // Drag start and end bracket one change gesture, so the writes made while the button is down
    // form a single host gesture.
    clipGainKnob.onDragStart = [this] {
        if (auto* param = processor.parameters.getParameter (ParamID::clipperDrive))
            param->beginChangeGesture();
    };
    clipGainKnob.onDragEnd = [this] {
        if (auto* param = processor.parameters.getParameter (ParamID::clipperDrive))
            param->endChangeGesture();
    };
    // Knob to parameter. Skipped while the watcher sets the knob, and while clipDriveWatcher is
    // still null during construction. With the mouse down the value goes inside the drag's open
    // gesture; other changes are sent as a complete gesture through the watcher.
    clipGainKnob.onValueChange = [this] {
        if (!updatingClipKnob && clipDriveWatcher != nullptr)
        {
            if (clipGainKnob.isMouseButtonDown())
            {
                if (auto* param = processor.parameters.getParameter (ParamID::clipperDrive))
                    param->setValueNotifyingHost (param->convertTo0to1 ((float) clipGainKnob.getValue()));
            }
            else
                clipDriveWatcher->setValueAsCompleteGesture ((float) clipGainKnob.getValue());
        }
        repaint();
    };

    // Flips the bypass flag as one undo step, then re-derives which knobs take input and marks the
    // state as edited.
    driveKnob.onRightClick = [this] (const juce::MouseEvent&) {
        performAsUndoStep (processor, [this] { processor.driveBypassed.exchange (!processor.driveBypassed.load()); });
        refreshBypassStates();
        processor.noteStateEdited();
    };
    // Expansion also refreshes its parameter and tells the owner through onDisplayChange.
    expansionKnob.onRightClick = [this] (const juce::MouseEvent&) {
        performAsUndoStep (processor, [this] { processor.expansionBypassed.exchange (!processor.expansionBypassed.load()); });
        refreshBypassStates();
        processor.refreshParameter (ParamID::analogExpansion);
        processor.noteStateEdited();
        if (onDisplayChange)
            onDisplayChange();
    };
    clipGainKnob.onRightClick = [this] (const juce::MouseEvent&) {
        performAsUndoStep (processor, [this] { processor.clipperDriveBypassed.exchange (!processor.clipperDriveBypassed.load()); });
        processor.refreshParameter (ParamID::clipperDrive);
        refreshBypassStates();
        processor.noteStateEdited();
    };

    refreshBypassStates();

    // Radio group 201 makes the two clipper buttons exclusive; Practical lights red with light
    // text instead of blue.
    for (auto* b : { &practicalButton, &accurateButton })
    {
        vintage (*b);
        b->setClickingTogglesState (true);
        b->setRadioGroupId (201);
        addAndMakeVisible (*b);
    }
    practicalButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffda2c35));
    practicalButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xfff0f0f0));
    // Clipper value 1 lights Practical, 2 lights Accurate, and any other value (such as 0) lights
    // neither.
    clipperWatcher = watchParameter (state, ParamID::clipper, [this] (float v) {
        const int i = juce::roundToInt (v);
        practicalButton.setToggleState (i == 1, juce::dontSendNotification);
        accurateButton.setToggleState (i == 2, juce::dontSendNotification);
        practicalButton.announceValueChange();
        accurateButton.announceValueChange();
    });
    // Two buttons of one choice: each is named by the parameter and its own choice, and both
    // read the parameter's text as their value.
    if (auto* param = state.getParameter (ParamID::clipper))
        for (auto* b : { &practicalButton, &accurateButton })
        {
            b->setTitle (param->getName (64) + ": " + b->getButtonText());
            b->accessibleValue = [param] { return param->getCurrentValueAsText(); };
        }
    // Clicking the lit choice again turns the clipper off (0); otherwise it selects this choice,
    // e.g. with clipper 1 a Practical click gives 0 and an Accurate click gives 2.
    practicalButton.onClick = [this] {
        if (clipperWatcher != nullptr)
            clipperWatcher->setValueAsCompleteGesture (parameterIndex (processor.parameters, ParamID::clipper, 2) == 1 ? 0.0f : 1.0f);
    };
    accurateButton.onClick = [this] {
        if (clipperWatcher != nullptr)
            clipperWatcher->setValueAsCompleteGesture (parameterIndex (processor.parameters, ParamID::clipper, 2) == 2 ? 0.0f : 2.0f);
    };

    unityToClipWatcher = watchParameter (state, ParamID::unityToClip, [this] (float v) { onUnityToClip (v); });

    vintage (stereoLinkButton);
    stereoLinkButton.setClickingTogglesState (true);
    addAndMakeVisible (stereoLinkButton);
    linkAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (state, ParamID::stereoLink, stereoLinkButton);
    if (auto* param = state.getParameter (ParamID::stereoLink))
        stereoLinkButton.setTitle (param->getName (64));

    for (auto* b : { &firstChannelButton, &secondChannelButton })
    {
        vintage (*b);
        addAndMakeVisible (*b);
    }
    // In M/S mode the first button (M) selects channel 1 and the second (S) channel 0; in L/R mode
    // the first selects 0. updateChannelButtons lights them by the same mapping.
    firstChannelButton.onClick = [this] { selectChannel (msMode() ? 1 : 0); };
    secondChannelButton.onClick = [this] { selectChannel (msMode() ? 0 : 1); };

    // Both stereo mode and link changes lead to one resync of labels, selection and enabled
    // states.
    msWatcher = watchParameter (state, ParamID::msStereoMode, [this] (float) { syncStereoMode(); });
    linkWatcher = watchParameter (state, ParamID::stereoLink, [this] (float) { syncStereoMode(); });
}

MicLinePanel::~MicLinePanel() = default;

std::vector<juce::Component*> MicLinePanel::focusOrder()
{
    return { &autoInputButton, &autoOutputButton, &styleButton, &fltrButton, &driveKnob, &expansionKnob, &clipGainKnob, &practicalButton, &accurateButton, &stereoLinkButton, &firstChannelButton, &secondChannelButton };
}

bool MicLinePanel::isLinked() const { return parameterValue (processor.parameters, ParamID::stereoLink) > 0.5f; }
bool MicLinePanel::msMode() const { return parameterValue (processor.parameters, ParamID::msStereoMode) > 0.5f; }

// Turning on saves the current clip gain and the preset generation, then widens the range to
// -24..24 dB.
void MicLinePanel::onUnityToClip (float v)
{
    unityToClipOn = v > 0.5f;
    if (unityToClipOn)
    {
        savedClipGain = clipGainKnob.getValue();
        clipGainSaved = true;
        savedPresetGeneration = processor.presetGeneration.load();
        clipGainKnob.setRange (-24.0, 24.0, 0.01);
    }
    else
    {
        // Turning off narrows the range under the guard so the clamp is not written back through
        // onValueChange. The saved value is restored as a complete gesture only when
        // presetGeneration has not changed since it was saved.
        const juce::ScopedValueSetter<bool> guard (updatingClipKnob, true);
        clipGainKnob.setRange (0.0, 24.0, 0.01);
        if (clipGainSaved && processor.presetGeneration.load() == savedPresetGeneration && clipDriveWatcher != nullptr)
            clipDriveWatcher->setValueAsCompleteGesture ((float) juce::jlimit (0.0, 24.0, savedClipGain));
        clipGainSaved = false;
    }
    repaint();
}

// Only while unlinked is the choice remembered, per stereo mode (slot 1 for M/S, 0 for L/R);
// onChannelSelected fires only on a real change, while the buttons are refreshed every time.
void MicLinePanel::selectChannel (int c)
{
    c = juce::jlimit (0, 1, c);
    if (!isLinked())
    {
        lastEditedChannel = c;
        rememberedChannel[msMode() ? 1 : 0] = c;
    }
    if (c != selectedChannel)
    {
        selectedChannel = c;
        if (onChannelSelected)
            onChannelSelected (c);
    }
    updateChannelButtons();
}

void MicLinePanel::updateChannelButtons()
{
    // With M/S on, channel 1 lights the first (M) button; in L/R, channel 0 lights it (the first
    // button is L).
    const bool firstLit = msMode() ? selectedChannel == 1 : selectedChannel == 0;
    firstChannelButton.setToggleState (firstLit, juce::dontSendNotification);
    secondChannelButton.setToggleState (!firstLit, juce::dontSendNotification);
}

// Relabels the channel buttons, restores the remembered channel when the stereo mode changes,
// forces channel 0 while linked and restores the last edited channel on unlinking.
void MicLinePanel::syncStereoMode()
{
    const bool linked = isLinked(), ms = msMode();
    firstChannelButton.setButtonText (ms ? "M" : "L");
    secondChannelButton.setButtonText (ms ? "S" : "R");
    firstChannelButton.setTitle (ms ? "Mid channel" : "Left channel");
    secondChannelButton.setTitle (ms ? "Side channel" : "Right channel");

    if (ms != lastMsMode)
    {
        lastMsMode = ms;
        lastEditedChannel = rememberedChannel[ms ? 1 : 0];
        if (!linked)
            selectChannel (lastEditedChannel);
    }
    if (linked != lastLinked)
    {
        lastLinked = linked;
        if (!linked)
            selectChannel (lastEditedChannel);
        else if (selectedChannel != 0)
            selectChannel (0);
    }
    else if (linked && selectedChannel != 0)
        selectChannel (0);

    firstChannelButton.setEnabled (!linked);
    secondChannelButton.setEnabled (!linked);
    updateChannelButtons();
    // Called at the end regardless of change so the listener sees the current channel after every
    // resync; when selectChannel changed it too, the listener hears it twice.
    if (onChannelSelected)
        onChannelSelected (selectedChannel);
}

// In mono the link button is disabled and dimmed, and refreshBypassStates makes the Expansion knob
// unavailable.
void MicLinePanel::setMono (bool m)
{
    mono = m;
    stereoLinkButton.setEnabled (!mono);
    stereoLinkButton.setAlpha (mono ? 0.4f : 1.0f);
    refreshBypassStates();
}

void MicLinePanel::refreshBypassStates()
{
    const bool edit = processor.ui.editWhileBypassed.load();
    // A control takes input when available and either not bypassed or editable while bypassed. A
    // bypassed, editable control stays enabled but carries "visuallyDisabled" so it looks dimmed;
    // with editing off it is disabled.
    auto apply = [edit] (juce::Component& c, bool bypassed, bool available) {
        const bool enabled = available && (!bypassed || edit);
        c.setEnabled (enabled);
        c.getProperties().set ("visuallyDisabled", available && bypassed && edit);
        c.repaint();
    };
    apply (driveKnob, processor.driveBypassed.load(), true);
    apply (clipGainKnob, processor.clipperDriveBypassed.load(), true);
    apply (expansionKnob, processor.expansionBypassed.load(), !mono);
    captions[3].setEnabled (!mono && !processor.expansionBypassed.load());
    repaint();
}

void MicLinePanel::updateAutoGainStatus()
{
    const auto& m = processor.getAutoGainMeasurement();
    const int state = m.state();
    auto showNoSignal = [this] (int mode) {
        noSignalLeft = noSignalTicks;
        noSignalMode = mode;
    };

    if (state == 1)
    {
        // A measurement counts processed audio. With none arriving (a stopped transport, a
        // standalone without a running device) it would wait for ever: once its count has stood
        // still for as long as a whole measurement takes, it ends with "no signal".
        const double progress = juce::jlimit (0.0, 1.0, m.progress());
        // Tracks progress across calls: any change resets the stall count, and
        // stalledTicksToGiveUp calls without change cancel the measurement and show "no signal"
        // for its mode.
        if (progress != lastProgress)
        {
            lastProgress = progress;
            stalledTicks = 0;
        }
        else if (++stalledTicks >= stalledTicksToGiveUp)
        {
            processor.cancelAutoMeasurement();
            showNoSignal (m.mode());
        }
    }
    // Stall tracking restarts whenever no measurement is running, including one just cancelled
    // above; -1 never equals a clamped progress, so the next measurement's first reading counts as
    // progress.
    if (state != 1 || processor.getAutoGainMeasurement().state() != 1)
    {
        lastProgress = -1.0;
        stalledTicks = 0;
    }

    if (state == 2)
    {
        // The mode is taken before finishAutoMeasurement and passed to showNoSignal if the result
        // found no signal.
        const auto mode = m.mode();
        if (processor.finishAutoMeasurement().noSignal)
            showNoSignal (mode);
    }

    // The state is read again because the steps above may have cancelled or finished the
    // measurement.
    if (m.state() == 1)
    {
        noSignalLeft = 0;
        // Remaining time is three seconds scaled by what is left, one decimal, e.g. progress 0.4
        // gives "1.8s".
        const auto remaining = juce::String ((1.0 - juce::jlimit (0.0, 1.0, m.progress())) * 3.0, 1) + "s";
        if (m.mode() == AutoGainMeasurement::autoInput)
        {
            autoInputButton.setButtonText ("Cal... " + remaining);
            autoOutputButton.setButtonText ("Auto Output");
            // The other button is disabled while the running one stays enabled, so clicking it
            // cancels.
            autoOutputButton.setEnabled (false);
            autoInputButton.setEnabled (true);
        }
        else
        {
            autoOutputButton.setButtonText ("Output... " + remaining);
            autoInputButton.setButtonText ("Auto Input");
            autoInputButton.setEnabled (false);
            autoOutputButton.setEnabled (true);
        }
        return;
    }

    // Idle: the buttons' own texts, or "no signal" on the one whose measurement found none.
    const bool noSignal = noSignalLeft > 0;
    // noSignalLeft counts down once per call, so "no signal" shows for noSignalTicks calls before
    // the normal text returns.
    if (noSignal)
        --noSignalLeft;
    autoInputButton.setButtonText (noSignal && noSignalMode == AutoGainMeasurement::autoInput ? "no signal" : "Auto Input");
    autoOutputButton.setButtonText (noSignal && noSignalMode == AutoGainMeasurement::autoOutput ? "no signal" : "Auto Output");
    autoInputButton.setEnabled (true);
    autoOutputButton.setEnabled (true);
}

void MicLinePanel::registerHelp (const HelpTexts::Sink& sink)
{
    // Both clipper buttons share the "clipper" help key and both channel buttons share
    // "eqChannel".
    const std::pair<juce::Component*, const char*> pairs[] = {
        { &autoInputButton, "autoInput" },
        { &autoOutputButton, "autoOutput" },
        { &styleButton, "styleA" },
        { &fltrButton, "fltr" },
        { &driveKnob, "drive" },
        { &expansionKnob, "analogExpansion" },
        { &clipGainKnob, "clipperDrive" },
        { &accurateButton, "clipper" },
        { &practicalButton, "clipper" },
        { &stereoLinkButton, "stereoLink" },
        { &firstChannelButton, "eqChannel" },
        { &secondChannelButton, "eqChannel" },
    };
    for (const auto& [component, key] : pairs)
        HelpTexts::registerControl (sink, *component, key);
}

//==============================================================================
void MicLinePanel::resized()
{
    // Every size is a design unit scaled by width / 1140, rounded per value, e.g. width 570 gives
    // s = 0.5 and u = r(124) = 62.
    const double s = getWidth() / 1140.0;
    auto r = [s] (double v) { return juce::roundToInt (v * s); };
    const int w2 = getWidth() / 2, u = r (124);
    // Seven columns u apart with column 3 at the panel's centre; at width 1140, column 0 is at 570
    // - 3 * 124 = 198.
    auto column = [&] (int k) { return w2 + (k - 3) * u; };
    const int captionY = r (8), captionH = r (16);
    // Rows sit under the captions; at s = 1, y1 = 30 and y2 = 30 + 6 + 26 = 62.
    const int y1 = r (6) + r (8) + r (16), y2 = y1 + r (6) + r (26), bh = r (26);

    // The font scales with width but stays within 9..20 pixels.
    const float fontH = juce::jlimit (9.0f, 20.0f, (float) (12.0 * s));
    const auto font = CustomLookAndFeel::regularFontFor (*this, fontH);
    // The clip column is as wide as the longer of its two button labels plus r(30), so neither
    // label is cut.
    const int clipW = r (30) + (int) std::ceil (juce::jmax (font.getStringWidthFloat ("Accurate (+33dBu)"), font.getStringWidthFloat ("Practical (0dBFS)")));

    const int captionWidths[] = { r (104), r (104), r (150), r (150), r (150), clipW, r (116) };
    for (int k = 0; k < 7; ++k)
        captions[(size_t) k].setBounds (column (k) - captionWidths[k] / 2, captionY, captionWidths[k], captionH);

    auto centred = [&] (juce::Component& c, int k, int y, int w) { c.setBounds (column (k) - w / 2, y, w, bh); };
    centred (autoInputButton, 0, y1, r (104));
    centred (autoOutputButton, 0, y2, r (104));
    centred (styleButton, 1, y1, r (104));
    centred (fltrButton, 1, y2, r (104));
    // Knobs are r(66) square and centred in a 112-unit band starting at r(4); at s = 1, knobTop =
    // 4 + 23 = 27.
    const int knob = r (66), knobTop = r (4) + (r (112) - knob) / 2;
    driveKnob.setBounds (column (2) - knob / 2, knobTop, knob, knob);
    expansionKnob.setBounds (column (3) - knob / 2, knobTop, knob, knob);
    clipGainKnob.setBounds (column (4) - knob / 2, knobTop, knob, knob);
    centred (practicalButton, 5, y1, clipW);
    centred (accurateButton, 5, y2, clipW);
    centred (stereoLinkButton, 6, y1, r (116));
    // The link column is split into two channel buttons of equal width with an r(4) gap.
    const int left = column (6) - r (116) / 2, half = (r (116) - r (4)) / 2;
    firstChannelButton.setBounds (left, y2, half, bh);
    secondChannelButton.setBounds (left + half + r (4), y2, half, bh);
}

void MicLinePanel::drawRangeScale (juce::Graphics& g, const juce::Component& component, juce::Point<float> centre, float radius, float fontHeight, double current, double minimum, double maximum, float angleSpan, const double* values, int count, bool plus, float alpha, bool bypassed)
{
    // Nearest label by absolute distance; the strict comparison keeps the first of equally near
    // labels.
    int nearest = 0;
    for (int j = 1; j < count; ++j)
        if (std::abs (values[j] - current) < std::abs (values[nearest] - current))
            nearest = j;
    g.setFont (CustomLookAndFeel::regularFontFor (component, fontHeight));
    const int w = juce::roundToInt (2.6f * fontHeight), h = juce::roundToInt (1.15f * fontHeight);
    // Label angles map the value linearly: minimum at -angleSpan, the middle at 0, maximum at
    // +angleSpan, e.g. on 0..24, value 18 gives (18 - 12) / 12 = 0.5 of the span; a zero-width
    // range puts every label at the top.
    const double mid = (minimum + maximum) / 2, half = (maximum - minimum) / 2;
    for (int j = 0; j < count; ++j)
    {
        const float theta = half > 0 ? (float) ((values[j] - mid) / half) * angleSpan : 0.0f;
        const float x = centre.x + std::sin (theta) * radius, y = centre.y - std::cos (theta) * radius;
        // Bypassed rings ignore alpha; otherwise the nearest label is blue and others white, both
        // multiplied by alpha.
        if (bypassed)
            g.setColour (juce::Colour (j == nearest ? knobScaleBypassedValueColour : knobScaleBypassedColour));
        else
            g.setColour ((j == nearest ? juce::Colour (0xff2f9fe0) : juce::Colours::white).withMultipliedAlpha (alpha));
        const int v = juce::roundToInt (values[j]);
        // A "+" is added only when plus is set and the rounded value is at least 1, so 0 stays
        // "0".
        const auto text = (plus && v >= 1 ? "+" : "") + juce::String (v);
        g.drawText (text, juce::Rectangle<int> (juce::roundToInt (x - (float) w / 2.0f), juce::roundToInt (y - (float) h / 2.0f), w, h), juce::Justification::centred, false);
    }
}

void MicLinePanel::paint (juce::Graphics& g)
{
    const float s = (float) getWidth() / 1140.0f;
    // The ring radius and font follow the width; the font never goes below 8 pixels.
    const float radius = 60.0f * 0.5207f * s, fontH = juce::jmax (9.0f * s, 8.0f);
    const float span = 2.6179938f;
    auto scale = [&] (KnobComponent& k, bool bypassed, const double* values, double lo, double hi, bool plus) {
        // A bypassed knob: greyed labels, its value's label readable, and "OFF" under the knob.
        const auto centre = k.getBounds().toFloat().getCentre();
        // Dimmed only when the knob is disabled for a reason other than bypass, as Expansion in
        // mono, which is also why its bypass flag is passed as false in mono.
        const float alpha = k.isEnabled() || bypassed ? 1.0f : 0.4f; // dimmed where unavailable (mono)
        drawRangeScale (g, *this, centre, radius, fontH, k.getValue(), lo, hi, span, values, 5, plus, alpha, bypassed);
        if (bypassed)
            drawBypassMark (g, centre.translated (0.0f, 1.3f * radius), CustomLookAndFeel::boldFontFor (*this, juce::jmax (9.0f, fontH)));
    };
    scale (driveKnob, processor.driveBypassed.load(), percentScale, 0, 100, false);
    scale (expansionKnob, !mono && processor.expansionBypassed.load(), percentScale, 0, 100, false);
    // The ring follows the Clip Gain range: -24..24 with signs while Unity > Clip is on, otherwise
    // 0..24.
    if (unityToClipOn)
        scale (clipGainKnob, processor.clipperDriveBypassed.load(), clipScaleWide, -24, 24, true);
    else
        scale (clipGainKnob, processor.clipperDriveBypassed.load(), clipScale, 0, 24, false);

    // A glow is drawn for an enabled knob that is hovered with the hover-glow option on, or that
    // has keyboard focus whatever the option.
    const bool hoverGlow = processor.ui.knobHoverGlow.load();
    for (auto* k : { &driveKnob, &expansionKnob, &clipGainKnob })
        if (k->isEnabled() && ((hoverGlow && k->isMouseOver (true)) || k->hasKeyboardFocus (false)))
            k->paintGlow (g, k->getBounds().toFloat());
}
} // namespace oxlade
