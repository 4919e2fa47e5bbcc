/*
 * Builds and lays out the trim row: input and output trim knobs bound to the "inputTrim" and
 * "outputTrim" parameters, IN/OUT captions with dB readouts, a stereo meter beside each side, and
 * in the middle the Unity/Ref Cal cycle button above the Unity > Clip toggle. updateMeters pulls
 * levels from the processor's atomics into the meters and smooths an RMS value, which
 * updateReadouts then formats (or replaces with the live peak in Peak mode). Parameter watchers
 * and a 30 Hz timer that polls refCalInDb both funnel into refreshUnityButton. Every size in
 * resized and paint is derived from scale().
 */
#include "editor/TrimMeterRow.h"

#include "editor/CustomLookAndFeel.h"
#include "editor/KnobScale.h"
#include "editor/ParameterEdits.h"

#include <cmath>

namespace oxlade
{
namespace
{
    // Scale tick values drawn around each trim knob: nine entries from -24 to +24 dB in 6 dB
    // steps, matching the count 9 and range 24.0 passed to drawKnobScale.
    constexpr double trimScaleValues[9] = { -24, -18, -12, -6, 0, 6, 12, 18, 24 };
    // On-colour of the Unity button while Ref Cal is active, in place of the blue used for plain
    // Unity.
    constexpr juce::uint32 redOn = 0xffda2c35;

    void styleButton (juce::TextButton& b)
    {
        b.getProperties().set ("vintageButton", true);
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1e1e1e));
        b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2f9fe0));
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff0f0f0));
        b.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff0f0f0f));
    }
} // namespace

// Anything non-finite or at or below -79.95 shows the "-80.0" floor; otherwise the value is
// clamped to -80..+24 and shown with one decimal. A "+" is added only if the text is not "0.0",
// and "-0.0" becomes "0.0": 3.26 gives "+3.3", 0.04 gives "0.0", -0.03 gives "0.0".
juce::String TrimMeterRow::formatMeterDb (float db)
{
    if (!std::isfinite (db) || db <= -79.95f)
        return "-80.0";
    const float v = juce::jlimit (-80.0f, 24.0f, db);
    const auto text = juce::String (v, 1);
    return v > 0.0f && text != "0.0" ? "+" + text : (text == "-0.0" ? juce::String ("0.0") : text);
}

// Values within ±0.05 dB print as "0.0 dB", so a tiny negative never shows as "-0.0 dB"; negatives
// take their sign from the number itself, as in -3.5 giving "-3.5 dB".
juce::String TrimMeterRow::formatTrimDb (double db)
{
    if (std::abs (db) < 0.05)
        return "0.0 dB";
    return (db > 0.0 ? "+" : "") + juce::String (db, 1) + " dB";
}

// With Ref Cal on, the offset is appended only when it rounds to a non-zero tenth: -6.2 gives "Ref
// Cal (-6.2)", 0.03 gives plain "Ref Cal".
juce::String TrimMeterRow::unityButtonText (bool refCal, float refCalDb)
{
    if (!refCal)
        return "Unity";
    if (std::abs (refCalDb) < 0.05f)
        return "Ref Cal";
    return "Ref Cal (" + juce::String (refCalDb >= 0.0f ? "+" : "") + juce::String (refCalDb, 1) + ")";
}

TrimMeterRow::TrimMeterRow (OxladeEQProcessor& p)
    : processor (p)
{
    setOpaque (false);
    for (auto* knob : { &inputKnob, &outputKnob })
    {
        knob->trimStyle = true;
        knob->continuous = true;
        knob->useRangeProportion = true;
        knob->panelDrawsGlow = true;
        knob->getProperties().set ("externalScale", true);
        knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
        knob->setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xfff0f0f0));
        knob->setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
        knob->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (*knob);
    }
    inputAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, "inputTrim", inputKnob);
    outputAttachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (processor.parameters, "outputTrim", outputKnob);
    for (auto* knob : { &inputKnob, &outputKnob })
    {
        // These are set after the attachments are made, so these text functions and the
        // double-click value are the ones in force.
        knob->textFromValueFunction = [] (double v) { return formatTrimDb (v); };
        // The scale under the knob is painted by this row from the knob's value, so the row, not
        // only the knob, must repaint when the value moves.
        knob->onValueChange = [this, knob] { repaintAroundKnob (*knob); };
        knob->setDoubleClickReturnValue (true, 0.0);
        // The value shows over the knob while the mouse is on it; double-clicking it types one
        // (one undo step), double-clicking the rest of the knob returns to 0 dB.
        knob->showValuePopup = knob->showValueOnHover = knob->popupUsesSliderText = true;
        knob->undoManager = &processor.undoManager;
        // The hover glow is also painted by this row, so mouse enter/exit on a knob has to trigger
        // a row repaint; the destructor removes this listener again.
        knob->addMouseListener (&glowRepainter, false);
        knob->onFocusChange = [this, knob] { repaintAroundKnob (*knob); };
    }
    inputKnob.announceAs (processor.parameters.getParameter ("inputTrim"));
    outputKnob.announceAs (processor.parameters.getParameter ("outputTrim"));
    glowRepainter.onChange = [this] (juce::Component* c) {
        if (auto* knob = dynamic_cast<KnobComponent*> (c))
            repaintAroundKnob (*knob);
    };

    inCaption.setText ("IN", juce::dontSendNotification);
    outCaption.setText ("OUT", juce::dontSendNotification);
    for (auto* label : { &inCaption, &outCaption, &inputReadout, &outputReadout })
    {
        label->setJustificationType (juce::Justification::centred);
        label->setInterceptsMouseClicks (false, false);
        // Captions use full-strength text; the dB readouts are dimmed to 88% alpha.
        label->setColour (juce::Label::textColourId, label == &inCaption || label == &outCaption ? juce::Colour (0xfff0f0f0) : juce::Colour (0xfff0f0f0).withAlpha (0.88f));
        addAndMakeVisible (*label);
    }
    // Start at the same floor formatMeterDb returns for silence, before the first meter update.
    inputReadout.setText ("-80.0", juce::dontSendNotification);
    outputReadout.setText ("-80.0", juce::dontSendNotification);

    addAndMakeVisible (inputMeter);
    addAndMakeVisible (outputMeter);

    styleButton (unityButton);
    styleButton (unityToClipButton);
    unityButton.setButtonText ("Unity");
    unityButton.onCycle = [this] (int direction) { cycleUnity (direction); };
    unityToClipButton.setButtonText ("Unity > Clip");
    unityToClipButton.setClickingTogglesState (true);
    unityToClipAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.parameters, "unityToClip", unityToClipButton);
    // Turning Unity > Clip on also forces unityGain on; turning it off leaves unityGain as it is.
    unityToClipButton.onClick = [this] {
        if (unityToClipButton.getToggleState())
            setParameter ("unityGain", 1.0f);
    };
    addAndMakeVisible (unityButton);
    addAndMakeVisible (unityToClipButton);

    // The Unity button steps through two parameters: screen readers hear both names and the
    // state it shows.
    auto* unityParam = processor.parameters.getParameter ("unityGain");
    auto* refCalParam = processor.parameters.getParameter ("refCal");
    if (unityParam != nullptr && refCalParam != nullptr)
        unityButton.setTitle (unityParam->getName (64) + " / " + refCalParam->getName (64));
    unityButton.accessibleValue = [this] { return unityButton.getToggleState() ? unityButton.getButtonText() : juce::String ("Off"); };
    unityButton.accessibleChecked = [this] { return unityButton.getToggleState(); };
    if (auto* param = processor.parameters.getParameter ("unityToClip"))
        unityToClipButton.setTitle (param->getName (64));

    // Host automation, undo or cycleUnity changing either parameter re-runs refreshUnityButton.
    for (auto [id, watcher] : { std::pair{ "unityGain", &unityWatcher }, std::pair{ "refCal", &refCalWatcher } })
        if (auto* param = processor.parameters.getParameter (id))
            *watcher = std::make_unique<juce::ParameterAttachment> (*param, [this] (float) { refreshUnityButton(); });

    // Seeded so the timer refreshes only on later changes of at least 0.05 dB.
    lastRefCalDb = processor.refCalInDb.load();
    refreshUnityButton();
    // The timer only polls refCalInDb, which can change without any parameter notification.
    startTimerHz (30);
}

std::vector<juce::Component*> TrimMeterRow::focusOrder() { return { &inputKnob, &unityButton, &unityToClipButton, &outputKnob }; }

// The timer and the mouse listener are detached before the members they touch are destroyed.
TrimMeterRow::~TrimMeterRow()
{
    stopTimer();
    inputKnob.removeMouseListener (&glowRepainter);
    outputKnob.removeMouseListener (&glowRepainter);
}

float TrimMeterRow::parameterValue (const char* id) const
{
    // From the parameter, not the state's raw value: the watchers that call refreshUnityButton
    // run before the raw value follows a change made on the message thread.
    return oxlade::parameterValue (processor.parameters, id);
}

// The value is given in real units and converted to 0..1; the begin/end gesture pair makes each
// call one host edit.
void TrimMeterRow::setParameter (const char* id, float value)
{
    if (auto* param = processor.parameters.getParameter (id))
    {
        param->beginChangeGesture();
        param->setValueNotifyingHost (param->convertTo0to1 (value));
        param->endChangeGesture();
    }
}

void TrimMeterRow::cycleUnity (int direction)
{
    // States: 0 off, 1 Unity, 2 Ref Cal; Ref Cal wins if both are set.
    const int state = parameterValue ("refCal") > 0.5f ? 2 : (parameterValue ("unityGain") > 0.5f ? 1 : 0);
    // Wraps in both directions: from state 0 with direction -1, (0 - 1) % 3 is -1, +3 gives 2, so
    // it lands on Ref Cal.
    const int next = ((state + direction) % 3 + 3) % 3;
    if (next == 0)
    {
        // Going to off also clears Unity > Clip.
        setParameter ("refCal", 0.0f);
        setParameter ("unityGain", 0.0f);
        setParameter ("unityToClip", 0.0f);
    }
    else if (next == 1)
    {
        setParameter ("refCal", 0.0f);
        setParameter ("unityGain", 1.0f);
    }
    else
    {
        // Each on state clears the other, so after any cycle at most one of unityGain and refCal
        // is on.
        setParameter ("unityGain", 0.0f);
        setParameter ("refCal", 1.0f);
    }
    refreshUnityButton();
}

void TrimMeterRow::refreshUnityButton()
{
    const bool refCal = parameterValue ("refCal") > 0.5f;
    const bool unity = parameterValue ("unityGain") > 0.5f;
    // The text reads refCalInDb directly, so the timer is what keeps the offset shown current.
    unityButton.setButtonText (unityButtonText (refCal, processor.refCalInDb.load()));
    unityButton.setToggleState (unity || refCal, juce::dontSendNotification);
    // Ref Cal shows red with light text, Unity shows blue with dark text; the toggle is lit for
    // either.
    unityButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (refCal ? redOn : 0xff2f9fe0));
    unityButton.setColour (juce::TextButton::textColourOnId, juce::Colour (refCal ? 0xfff0f0f0 : 0xff0f0f0f));
    unityButton.announceValueChange();
}

void TrimMeterRow::timerCallback()
{
    const float now = processor.refCalInDb.load();
    // 0.05 dB is the smallest change that can alter the one-decimal text.
    if (std::abs (now - lastRefCalDb) >= 0.05f)
    {
        lastRefCalDb = now;
        refreshUnityButton();
    }
}

void TrimMeterRow::setMeterMode (bool peak)
{
    // 1 means Peak and 0 means RMS; updateReadouts checks for 1.
    meterMode = peak ? 1 : 0;
    inputMeter.setMode (meterMode);
    outputMeter.setMode (meterMode);
    // Pushes current levels to the meters at once instead of waiting for the next update.
    updateMeters();
}

void TrimMeterRow::updateMeters()
{
    const auto& in = processor.inputMeter;
    const auto& out = processor.outputMeter;
    const float inRmsL = in.rmsDb[0].load(), inRmsR = in.rmsDb[1].load();
    const float outRmsL = out.rmsDb[0].load(), outRmsR = out.rmsDb[1].load();
    inputMeter.setRms (inRmsL, inRmsR);
    outputMeter.setRms (outRmsL, outRmsR);
    inputMeter.setPeak (in.peakDb[0].load(), in.peakDb[1].load());
    outputMeter.setPeak (out.peakDb[0].load(), out.peakDb[1].load());
    // Each call moves the readout 91.7% of the way to the louder channel's RMS: from -20 toward
    // -10 it becomes -20 + 10 × 0.917 = -10.83.
    inputReadoutDb += (juce::jmax (inRmsL, inRmsR) - inputReadoutDb) * 0.917f;
    outputReadoutDb += (juce::jmax (outRmsL, outRmsR) - outputReadoutDb) * 0.917f;
}

void TrimMeterRow::updateReadouts()
{
    const auto& in = processor.inputMeter;
    const auto& out = processor.outputMeter;
    // Peak mode shows the instant louder-channel peak; RMS mode shows the smoothed value from
    // updateMeters.
    const float inDb = meterMode == 1 ? juce::jmax (in.peakDb[0].load(), in.peakDb[1].load()) : inputReadoutDb;
    const float outDb = meterMode == 1 ? juce::jmax (out.peakDb[0].load(), out.peakDb[1].load()) : outputReadoutDb;
    const auto inText = formatMeterDb (inDb), outText = formatMeterDb (outDb);
    // setText is only called when the text changes, which avoids repainting an unchanged label.
    if (inputReadout.getText() != inText)
        inputReadout.setText (inText, juce::dontSendNotification);
    if (outputReadout.getText() != outText)
        outputReadout.setText (outText, juce::dontSendNotification);
}

// Each control is registered under its parameter ID as the help key.
void TrimMeterRow::registerHelp (const std::function<void (juce::Component&, const juce::String&)>& add)
{
    add (inputKnob, "inputTrim");
    add (outputKnob, "outputTrim");
    add (unityButton, "unityGain");
    add (unityToClipButton, "unityToClip");
}

void TrimMeterRow::repaintAroundKnob (KnobComponent& knob)
{
    const auto b = knob.getBounds();
    // The scale and glow extend past the knob's bounds, 40% of its width sideways and 60%
    // vertically; a 66 px knob repaints 26 px left and right and 40 px above and below.
    const int dx = juce::roundToInt (0.4 * b.getWidth()), dy = juce::roundToInt (0.6 * b.getWidth());
    repaint (b.expanded (dx, dy));
}

void TrimMeterRow::paint (juce::Graphics& g)
{
    const float s = scale();
    // Nothing has been laid out yet, so there is nothing to draw.
    if (s <= 0.0f)
        return;
    juce::Font font (juce::jmax (9.0f * s, 8.0f));
    if (auto* laf = dynamic_cast<CustomLookAndFeel*> (&getLookAndFeel()))
        font = CustomLookAndFeel::makeFont (laf->regularTypeface, juce::jmax (9.0f * s, 8.0f));
    const bool glow = processor.ui.knobHoverGlow.load();
    for (auto* knob : { &inputKnob, &outputKnob })
    {
        if (knob->getWidth() <= 0)
            continue;
        // Keyboard focus always shows the glow; mouse hover or press shows it only when the
        // hover-glow setting is on.
        if ((glow && (knob->isMouseOver (true) || knob->isMouseButtonDown())) || knob->hasKeyboardFocus (false))
            knob->paintGlow (g, knob->getBounds().toFloat());
        drawKnobScale (g, knob->getBounds().toFloat().getCentre(), 60.0f * 0.5207f * s, font, knob->getValue(), 2.6179938f, trimScaleValues, 9, 24.0, -1);
    }
}

void TrimMeterRow::resized()
{
    const float s = scale();
    if (s <= 0.0f)
        return;
    auto r = [] (float v) { return juce::roundToInt (v); };
    const int width = getWidth(), height = getHeight();

    // A knob 66 px at scale 1, 40 px in from its edge and centred vertically.
    const int knob = r (66 * s);
    inputKnob.setBounds (r (40 * s), (height - knob) / 2, knob, knob);
    outputKnob.setBounds (width - r (40 * s) - knob, (height - knob) / 2, knob, knob);

    const float captionHeight = juce::jlimit (9.0f, 18.0f, 12.0f * s);
    const float readoutHeight = juce::jlimit (8.0f, 14.0f, 10.0f * s);
    juce::Font captionFont (captionHeight), readoutFont (readoutHeight), buttonFont (juce::jlimit (9.0f, 15.0f, 12.0f * s));
    if (auto* laf = dynamic_cast<CustomLookAndFeel*> (&getLookAndFeel()))
    {
        captionFont = CustomLookAndFeel::makeFont (laf->regularTypeface, captionHeight);
        readoutFont = CustomLookAndFeel::makeFont (laf->regularTypeface, readoutHeight);
        buttonFont = CustomLookAndFeel::makeFont (laf->regularTypeface, buttonFont.getHeight());
    }
    inCaption.setFont (captionFont);
    outCaption.setFont (captionFont);
    inputReadout.setFont (readoutFont);
    outputReadout.setFont (readoutFont);
    for (auto* label : { &inCaption, &outCaption, &inputReadout, &outputReadout })
        label->setBorderSize ({});

    // The caption column starts past the knob plus a 24 px gap (130 px at scale 1). Each readout
    // is 8 px left of its caption and 52 px wide, so it shares the caption's centre: 122 + 26 =
    // 130 + 18 = 148.
    const int inX = r (40 * s + 24 * s + 66 * s);
    const int outX = width - r (36 * s + 40 * s + 24 * s + 66 * s);
    inCaption.setBounds (inX, r (20 * s), r (36 * s), r (18 * s));
    outCaption.setBounds (outX, r (20 * s), r (36 * s), r (18 * s));
    inputReadout.setBounds (inX - r (8 * s), r (40 * s), r (52 * s), r (16 * s));
    outputReadout.setBounds (outX - r (8 * s), r (40 * s), r (52 * s), r (16 * s));

    float widest = 0.0f;
    // Sized from the widest text the Unity button can show, so it keeps the same width as it
    // cycles; both buttons share that width.
    for (auto* text : { "Ref Cal (-24.0)", "Unity > Clip", "Unity" })
        widest = juce::jmax (widest, buttonFont.getStringWidthFloat (text));
    const int buttonWidth = r (widest + 24 * s), buttonHeight = r (26 * s), gap = r (6 * s);
    // The two buttons, with their gap, are stacked and centred in the row.
    const int buttonX = (width - buttonWidth) / 2, buttonY = (height - (2 * buttonHeight + gap)) / 2;
    unityButton.setBounds (buttonX, buttonY, buttonWidth, buttonHeight);
    unityToClipButton.setBounds (buttonX, buttonY + buttonHeight + gap, buttonWidth, buttonHeight);

    const int meterY = r (8 * s), meterHeight = height - r (16 * s);
    const int inMeterX = inX + r (36 * s + 4 * s);
    // Each meter fills the space between its caption column and the buttons; jmax keeps the width
    // at zero rather than negative when the row is too narrow.
    inputMeter.setBounds (inMeterX, meterY, juce::jmax (0, buttonX - r (16 * s) - inMeterX), meterHeight);
    const int outMeterX = buttonX + buttonWidth + r (16 * s);
    outputMeter.setBounds (outMeterX, meterY, juce::jmax (0, outX - r (4 * s) - outMeterX), meterHeight);
}
} // namespace oxlade
