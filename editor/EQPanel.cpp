/*
 * Builds the equaliser's knob panel: each of the four bands has a frequency knob stacked over a
 * gain knob, with clickable label rings around them, plus the EQ-in switch, the shape buttons and
 * three mode buttons. attachChannel binds every control to the parameters of the current channel,
 * and setChannel rebinds them when the channel changes. ParameterAttachment watchers on stepGain,
 * stepFreq, contQ and styleA switch the knobs between stepped and continuous behaviour and relabel
 * the frequency rings. The gain read-out boxes are worked out in paintOverChildren; a double-click
 * on one opens a text field, which writes to its knob when it closes. setCompact switches between
 * this full layout and a single row of text buttons.
 */
#include "editor/EQPanel.h"

#include "dsp/EQDesign.h"
#include "editor/CustomLookAndFeel.h"
#include "editor/EmbeddedImages.h"
#include "editor/KnobScale.h"
#include "editor/ParameterEdits.h"

#include <cmath>

namespace oxlade
{
namespace
{
    // Base parameter names per band, in order LF, LMF, HMF, HF. They are passed through id()
    // before any lookup, so the same tables serve both channels.
    constexpr const char* freqIds[4] = { "lfStep", "lmfFreq", "hmfFreq", "hfStep" };
    constexpr const char* gainIds[4] = { "lfGain", "lmfGain", "hmfGain", "hfGain" };
    // The angle span given to both gain and frequency knobs in continuous mode.
    constexpr float continuousAngleSpan = 2.6179938f;

    // Marks the button with the "vintageButton" property and sets its off and on fill and text
    // colours. The constructor applies it to the three mode buttons and the two text shape
    // buttons.
    void styleVintage (juce::TextButton& b)
    {
        b.getProperties().set ("vintageButton", true);
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1e1e1e));
        b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2f9fe0));
        b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff0f0f0));
        b.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff0f0f0f));
    }

    /** Gain travel split into ten equal intervals between the eleven detents, linear within each. */
    juce::NormalisableRange<double> gainTravelRange()
    {
        // Maps a proportion to dB. x = proportion × 10 picks interval i = floor(x), clamped to
        // 0..9, and the value is interpolated linearly between detents i and i+1. Example: 0.35
        // gives x = 3.5 and i = 3, so the result is -4 + 0.5 × (-2 - -4) = -3 dB. At 1.0, i is
        // clamped to 9, giving 9 + 1 × 3 = 12.
        return { -12.0, 12.0, [] (double, double, double proportion) {
                 const auto& d = EQPanel::gainDetents();
                 const double x = juce::jlimit (0.0, 1.0, proportion) * 10.0;
                 const int i = juce::jlimit (0, 9, (int) std::floor (x));
                 return d[(size_t) i] + (x - i) * (d[(size_t) i + 1] - d[(size_t) i]); }, [] (double, double, double value) {
                 // The inverse mapping. It clamps to ±12, walks i up while the value lies above
                 // detent i+1, then returns (i + fraction)/10. Example: -3 dB stops at i = 3
                 // (since -3 ≤ -2), giving (3 + 0.5)/10 = 0.35, so the two mappings round-trip.
                 const auto& d = EQPanel::gainDetents();
                 const double v = juce::jlimit (-12.0, 12.0, value);
                 int i = 0;
                 while (i < 9 && v > d[(size_t) i + 1])
                     ++i;
                 return (i + (v - d[(size_t) i]) / (d[(size_t) i + 1] - d[(size_t) i])) / 10.0; } };
    }
} // namespace

// Seven frequency steps per band, in band order. The function-local static is built once, on the
// first call, from the band tables.
const std::array<std::array<double, 7>, 4>& EQPanel::bandSteps()
{
    static const std::array<std::array<double, 7>, 4> steps{ lfSteps, lmfSteps, hmfSteps, hfSteps };
    return steps;
}

// The alternate step table. It is used as the display table for band 1 in style 1 and band 2 in
// style 2.
const std::array<double, 7>& EQPanel::styleASteps()
{
    return oxlade::styleASteps;
}

// Eleven gain detents: 3 dB apart at the ends and 2 dB apart around zero. They serve as the
// stepped gain knobs' detents, the gain label ring and the interval ends of gainTravelRange.
const std::array<double, 11>& EQPanel::gainDetents()
{
    static const std::array<double, 11> detents{ -12, -9, -6, -4, -2, 0, 2, 4, 6, 9, 12 };
    return detents;
}

juce::String EQPanel::ringLabelText (double hz)
{
    if (hz < 1000.0)
        return juce::String ((int) hz) + " Hz";
    const double k = hz / 1000.0;
    if (std::abs (k - std::round (k)) < 0.005)
        return juce::String ((int) std::round (k)) + " kHz";
    return juce::String (k, 1) + " kHz";
}

// Values within 0.005 of zero print as "0.00 dB", so no "-0.00" appears. Positive values get an
// explicit "+" (1.5 → "+1.50 dB"), and negative ones keep their own sign.
juce::String EQPanel::gainText (double db)
{
    if (std::abs (db) < 0.005)
        return "0.00 dB";
    return (db >= 0.0 ? "+" : "") + juce::String (db, 2) + " dB";
}

// Installed as the frequency knobs' slider text. In stepped mode it returns empty text, while a
// held knob still reads out through frequencyReadout.
juce::String EQPanel::frequencyText (int band, double x) const
{
    if (freqStepped)
        return {};
    return frequencyReadout (band, x);
}

// kiloOrHz shows three decimals in kHz from 1000 Hz up; below that it shows Hz, either rounded or
// truncated.
juce::String EQPanel::frequencyReadout (int band, double x) const
{
    auto kiloOrHz = [] (double v, bool roundHz) {
        if (v >= 1000.0)
            return juce::String (v / 1000.0, 3) + " kHz";
        return juce::String (roundHz ? (int) std::lround (v) : (int) v) + " Hz";
    };
    // Band 1 in style 1 and band 2 in style 2 are first mapped from the band's own steps onto the
    // style table, matching displayTable. Band 2 outside style 2 always prints whole Hz, even
    // above 1 kHz (3000 → "3000 Hz"). Bands 0 and 3 truncate below 1 kHz.
    switch (band)
    {
        case 1:
            if (styleIndex == 1)
                x = mapStyleFrequency (x, lmfSteps, oxlade::styleASteps);
            return kiloOrHz (x, true);
        case 2:
            if (styleIndex == 2)
                return kiloOrHz (mapStyleFrequency (x, hmfSteps, oxlade::styleASteps), true);
            return juce::String ((int) std::lround (x)) + " Hz";
        default:
            return kiloOrHz (x, false);
    }
}

// Turns typed text into an engine frequency. The limits come from the band's own step table,
// mapped into display terms when the band is styled.
double EQPanel::parseFrequency (int band, const juce::String& text) const
{
    const double v = text.trim().getDoubleValue();
    const auto& own = bandSteps()[(size_t) band];
    const bool styled = (band == 1 && styleIndex == 1) || (band == 2 && styleIndex == 2);
    double minimum = own.front(), maximum = own.back();
    if (styled)
    {
        minimum = mapStyleFrequency (minimum, own, oxlade::styleASteps);
        maximum = mapStyleFrequency (maximum, own, oxlade::styleASteps);
    }
    double result = v;
    // Any "k" in the text scales the number by 1000. A bare number below the minimum that lands
    // inside the range once read as kHz is also scaled. For instance, with a range of 800 Hz to
    // 12.5 kHz, "3" becomes 3000. The result is not clamped here.
    if (text.containsIgnoreCase ("k"))
        result = v * 1000.0;
    else if (v < minimum && v * 1000.0 >= minimum && v * 1000.0 <= maximum)
        result = v * 1000.0;
    // A styled value was typed in display terms, so it is mapped back from the style table to the
    // band's own table before the knob gets it.
    if (styled)
        result = mapStyleFrequency (result, oxlade::styleASteps, own);
    return result;
}

//==============================================================================
EQPanel::EQPanel (OxladeEQProcessor& p)
    : processor (p)
{
    // The panel does not fill its bounds, so whatever lies behind it shows through.
    setOpaque (false);
    for (int b = 0; b < 4; ++b)
    {
        // Every knob is created before any range, property or attachment is set on it.
        freqKnobs[(size_t) b] = std::make_unique<KnobComponent> (KnobComponent::frequencyType);
        gainKnobs[(size_t) b] = std::make_unique<KnobComponent> (KnobComponent::gainType);
    }
    // Provisional {minimum, maximum, initial} per band, so each frequency knob has a usable range
    // before attachChannel runs. If a parameter is missing, the knob keeps these values.
    const double provisional[4][3] = { { 30, 400, 50 }, { 75, 1000, 180 }, { 800, 12500, 3000 }, { 2500, 20000, 7000 } };
    for (int b = 0; b < 4; ++b)
    {
        for (auto* knob : { freqKnobs[(size_t) b].get(), gainKnobs[(size_t) b].get() })
        {
            const bool isFreq = knob == freqKnobs[(size_t) b].get();
            knob->getProperties().set ("externalScale", true);
            knob->getProperties().set ("concentricHit", true);
            knob->setRange (isFreq ? provisional[b][0] : -12.0, isFreq ? provisional[b][1] : 12.0, 0.0);
            knob->setValue (isFreq ? provisional[b][2] : 0.0, juce::dontSendNotification);
            // A text box below the knob. resized() replaces it with NoTextBox in the full layout.
            knob->setTextBoxStyle (juce::Slider::TextBoxBelow, true, 70, 14);
            knob->setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xfff0f0f0));
            knob->setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
            knob->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
            addAndMakeVisible (*knob);
        }
    }

    // The off images show a bell and the on images a shelf. These buttons are bound to lfShelf and
    // hfShelf, so the on state means shelf.
    lfShapeButton.offImage = EmbeddedImages::get ("LF_Bell_ON_png");
    lfShapeButton.onImage = EmbeddedImages::get ("LF_Shelf_ON_png");
    hfShapeButton.offImage = EmbeddedImages::get ("HF_Bell_ON_png");
    hfShapeButton.onImage = EmbeddedImages::get ("HF_Shelf_ON_png");
    eqInButton.offImage = EmbeddedImages::get ("EQIN_red_off_png");
    eqInButton.onImage = EmbeddedImages::get ("EQIN_red_on_png");

    lfShapeTextButton.setButtonText ("LF Bell");
    hfShapeTextButton.setButtonText ("HF Bell");
    // The compact-layout shape buttons toggle on click and relabel themselves from their toggle
    // state. The text is compared first, so setButtonText runs only when the label actually
    // changes.
    for (const auto& entry : { std::pair{ &lfShapeTextButton, "LF" }, std::pair{ &hfShapeTextButton, "HF" } })
    {
        auto* button = entry.first;
        button->setClickingTogglesState (true);
        button->onStateChange = [button, prefix = juce::String (entry.second)] {
            const auto text = prefix + (button->getToggleState() ? " Shelf" : " Bell");
            if (button->getButtonText() != text)
                button->setButtonText (text);
        };
    }
    contGainButton.setButtonText ("Continuous Gain");
    contFreqButton.setButtonText ("Continuous Frequency");
    contQButton.setButtonText ("Continuous Q Control");
    for (auto* b : std::initializer_list<juce::TextButton*>{ &contGainButton, &contFreqButton, &contQButton, &lfShapeTextButton, &hfShapeTextButton })
        styleVintage (*b);
    // The mode buttons flip their parameters directly rather than through an attachment. Their lit
    // state is set by the watchers below, and for Continuous Gain and Continuous Frequency it is
    // the inverse of the parameter.
    contGainButton.onClick = [this] { toggleParameter ("stepGain"); };
    contFreqButton.onClick = [this] { toggleParameter ("stepFreq"); };
    contQButton.onClick = [this] { toggleParameter ("contQ"); };
    // Screen readers hear these as their parameters ("Step Gain: On"), which run inverse to the
    // lit state of the first two buttons.
    for (auto [button, paramId] : { std::pair{ &contGainButton, "stepGain" }, std::pair{ &contFreqButton, "stepFreq" }, std::pair{ &contQButton, "contQ" } })
        if (auto* param = processor.parameters.getParameter (paramId))
        {
            // Each accessibility callback reads the parameter at the moment it is queried, so it
            // never goes stale.
            button->setTitle (param->getName (64));
            button->accessibleValue = [param] { return param->getCurrentValueAsText(); };
            button->accessibleChecked = [param] { return param->getValue() > 0.5f; };
        }

    // The text shape buttons start hidden; resized() shows them only in the compact layout.
    for (juce::Component* c : std::initializer_list<juce::Component*>{ &eqInButton, &lfShapeButton, &hfShapeButton, &contGainButton, &contFreqButton, &contQButton })
        addAndMakeVisible (c);
    addChildComponent (lfShapeTextButton);
    addChildComponent (hfShapeTextButton);

    // This must run before the watchers. onStepFreq and the styleA watcher call updateText, which
    // relies on the text functions that attachChannel installs.
    attachChannel();

    for (int b = 0; b < 4; ++b)
    {
        const auto& steps = bandSteps()[(size_t) b];
        // Initial detents. onStepGain and onStepFreq later replace them or clear them, depending
        // on the mode.
        freqKnobs[(size_t) b]->detents.assign (steps.begin(), steps.end());
        gainKnobs[(size_t) b]->detents.assign (gainDetents().begin(), gainDetents().end());
    }

    // sendInitialUpdate calls fn at once with the current value, so every watcher applies the
    // present state during construction. A missing parameter yields null, and the defaults stay in
    // place.
    auto watch = [this] (const char* paramId, std::function<void (float)> fn) -> std::unique_ptr<juce::ParameterAttachment> {
        if (auto* param = processor.parameters.getParameter (paramId))
        {
            auto a = std::make_unique<juce::ParameterAttachment> (*param, std::move (fn));
            a->sendInitialUpdate();
            return a;
        }
        return nullptr;
    };
    stepGainWatcher = watch ("stepGain", [this] (float v) { onStepGain (v); });
    stepFreqWatcher = watch ("stepFreq", [this] (float v) { onStepFreq (v); });
    contQWatcher = watch ("contQ", [this] (float v) { contQButton.setToggleState (v > 0.5f, juce::dontSendNotification); });
    styleWatcher = watch ("styleA", [this] (float v) {
        // styleA is rounded and clamped to 0..2. Only bands 1 and 2 depend on it, both for their
        // text and, through displayTable, for their ring labels.
        styleIndex = juce::jlimit (0, 2, juce::roundToInt (v));
        freqKnobs[1]->updateText();
        freqKnobs[2]->updateText();
        repaint();
    });

    for (int b = 0; b < 4; ++b)
    {
        // Right-clicking a gain knob toggles that band's gain bypass. A change on either knob
        // refreshes its partner's text and repaints the band's region.
        gainKnobs[(size_t) b]->onRightClick = [this, b] (const juce::MouseEvent&) { toggleGainBypass (b); };
        freqKnobs[(size_t) b]->onValueChange = [this, b] {
            gainKnobs[(size_t) b]->updateText();
            repaintBand (b);
        };
        gainKnobs[(size_t) b]->onValueChange = [this, b] {
            freqKnobs[(size_t) b]->updateText();
            repaintBand (b);
        };
    }
    // Both knobs share the same centre and the frequency knob is the smaller of the two, so
    // raising it puts it over the gain knob's centre (without taking focus).
    for (auto& knob : freqKnobs)
        knob->toFront (false);
    // Mouse events from all eight knobs reach glowRepainter, which repaints the matching band so
    // the glow the panel draws follows the hover.
    glowRepainter.onChange = [this] (juce::Component* c) {
        for (int b = 0; b < 4; ++b)
            if (c == freqKnobs[(size_t) b].get() || c == gainKnobs[(size_t) b].get())
                repaintBand (b);
    };
    for (int b = 0; b < 4; ++b)
    {
        freqKnobs[(size_t) b]->addMouseListener (&glowRepainter, false);
        gainKnobs[(size_t) b]->addMouseListener (&glowRepainter, false);
        // Focus changes repaint the band as well, because paint() draws a glow around the focused
        // knob.
        freqKnobs[(size_t) b]->onFocusChange = gainKnobs[(size_t) b]->onFocusChange = [this, b] { repaintBand (b); };
    }
    // Applies the current gain bypass flags to the gain knobs.
    refreshBypassStates();
}

EQPanel::~EQPanel()
{
    for (int b = 0; b < 4; ++b)
    {
        // The listener is removed while the knobs still exist.
        freqKnobs[(size_t) b]->removeMouseListener (&glowRepainter);
        gainKnobs[(size_t) b]->removeMouseListener (&glowRepainter);
        // A focused knob destroyed below hands the focus to a sibling, whose callback must not
        // reach the knobs already gone.
        freqKnobs[(size_t) b]->onFocusChange = gainKnobs[(size_t) b]->onFocusChange = nullptr;
    }
    // Closes any open gain editor without committing it.
    closeGainEditor (false);
    // Attachments are released here, so none of them is still bound to a control while the members
    // are being destroyed.
    sliderAttachments.clear();
    buttonAttachments.clear();
}

void EQPanel::attachChannel()
{
    // Clearing first means that rebinding after a channel change never leaves two attachments on
    // one control.
    sliderAttachments.clear();
    buttonAttachments.clear();
    auto& apvts = processor.parameters;
    auto button = [&] (juce::Button& b, const char* base) {
        if (auto* param = apvts.getParameter (id (base)))
        {
            buttonAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (apvts, id (base), b));
            b.setTitle (param->getName (64));
        }
    };
    auto slider = [&] (KnobComponent& k, const char* base) {
        auto* param = apvts.getParameter (id (base));
        // The knob is announced even when the parameter is null. After that it is attached only
        // when the parameter exists, and double-clicking it returns the parameter's default in
        // real units.
        k.announceAs (param);
        if (param == nullptr)
            return;
        sliderAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (apvts, id (base), k));
        k.setDoubleClickReturnValue (true, (double) param->convertFrom0to1 (param->getDefaultValue()));
    };
    button (eqInButton, "eqOn");
    for (int b = 0; b < 4; ++b)
    {
        slider (*freqKnobs[(size_t) b], freqIds[b]);
        slider (*gainKnobs[(size_t) b], gainIds[b]);
    }
    button (lfShapeButton, "lfShelf");
    button (hfShapeButton, "hfShelf");
    // The image buttons and the text buttons share the lfShelf and hfShelf parameters through
    // separate attachments, so both layouts stay in step.
    button (lfShapeTextButton, "lfShelf");
    button (hfShapeTextButton, "hfShelf");

    // The gain knobs turn through the detents at equal angles, linear in between.
    for (auto& knob : gainKnobs)
    {
        // The slider attachment installs the parameter's own range. Swapping in gainTravelRange
        // changes how the knob travels, and putting the value back without notification keeps the
        // swap from writing to the parameter.
        const double value = knob->getValue();
        knob->setNormalisableRange (gainTravelRange());
        knob->setValue (value, juce::dontSendNotification);
    }
    // The text functions are reinstalled after every rebind.
    installTextFunctions();
}

void EQPanel::installTextFunctions()
{
    for (int b = 0; b < 4; ++b)
    {
        auto& f = *freqKnobs[(size_t) b];
        // In stepped mode this gives empty slider text; typed text is parsed by parseFrequency.
        f.textFromValueFunction = [this, b] (double v) { return frequencyText (b, v); };
        f.valueFromTextFunction = [this, b] (const juce::String& t) { return parseFrequency (b, t); };
        // A held knob reads out the frequency in force, stepped or not (the label ring's scale).
        f.readoutTextFunction = [this, b] (double v) { return frequencyReadout (b, v); };
        // Both knobs record their edits in the processor's undo manager.
        f.undoManager = &processor.undoManager;
        f.updateText();
        auto& g = *gainKnobs[(size_t) b];
        g.textFromValueFunction = [] (double v) { return gainText (v); };
        // The frequency knob covers the gain knob's centre: the panel reads the gain out below.
        g.ownerDrawsReadout = true;
        g.undoManager = &processor.undoManager;
        g.updateText();
    }
}

// Reads a value above 0.5 as on and writes the opposite extreme. The write is wrapped in a
// gesture, so the host records it as one change.
void EQPanel::toggleParameter (const char* paramId)
{
    if (auto* param = processor.parameters.getParameter (paramId))
    {
        param->beginChangeGesture();
        param->setValueNotifyingHost (param->getValue() > 0.5f ? 0.0f : 1.0f);
        param->endChangeGesture();
    }
}

void EQPanel::onStepGain (float value)
{
    // Stepped gain puts the detents back. Continuous gain clears them and sets the fallback frame
    // and angle fields the knob uses without detents.
    gainStepped = value > 0.5f;
    contGainButton.setToggleState (!gainStepped, juce::dontSendNotification);
    for (auto& knob : gainKnobs)
    {
        if (gainStepped)
        {
            knob->continuous = false;
            knob->detents.assign (gainDetents().begin(), gainDetents().end());
        }
        else
        {
            knob->detents.clear();
            knob->continuous = true;
            knob->fallbackFrame = 5;
            knob->fallbackAngleOffset = 0.0541052f;
            knob->fallbackAngleSpan = continuousAngleSpan;
        }
        knob->repaint();
    }
    // A full repaint is needed because paintOverChildren switches between the read-out boxes and
    // the held read-outs.
    repaint();
}

void EQPanel::onStepFreq (float value)
{
    // Stepped mode restores each band's step table as detents; continuous mode clears them and
    // sets the fallback angle fields. updateText follows because frequencyText depends on
    // freqStepped.
    freqStepped = value > 0.5f;
    contFreqButton.setToggleState (!freqStepped, juce::dontSendNotification);
    for (int b = 0; b < 4; ++b)
    {
        auto& knob = *freqKnobs[(size_t) b];
        if (freqStepped)
        {
            knob.continuous = false;
            const auto& steps = bandSteps()[(size_t) b];
            knob.detents.assign (steps.begin(), steps.end());
        }
        else
        {
            knob.detents.clear();
            knob.useRangeProportion = true;
            knob.fallbackAngleOffset = -1.0245082f;
            knob.fallbackAngleSpan = continuousAngleSpan;
            knob.continuous = true;
            knob.fallbackFrame = 0;
        }
        knob.updateText();
        knob.repaint();
    }
    repaint();
}

void EQPanel::setChannel (int newChannel)
{
    // The channel is clamped to 0..1, and setting the same channel again does nothing. A real
    // change rebinds every control to that channel's parameters and re-reads the per-channel
    // bypass flags.
    newChannel = juce::jlimit (0, 1, newChannel);
    if (newChannel == channel)
        return;
    channel = newChannel;
    attachChannel();
    refreshBypassStates();
    repaint();
}

void EQPanel::setCompact (bool shouldBeCompact)
{
    // Ignores repeated calls. A real change lays the panel out again, because the two layouts
    // differ in which controls are visible.
    if (compact == shouldBeCompact)
        return;
    compact = shouldBeCompact;
    resized();
    repaint();
}

void EQPanel::refreshBypassStates()
{
    // Flags are indexed 2 × band + channel, so band 2 on channel 1 reads index 5. A bypassed knob
    // stays enabled when editing while bypassed is allowed, and it is then marked
    // "visuallyDisabled" so it is drawn dimmed.
    const bool edit = processor.ui.editWhileBypassed.load();
    for (int b = 0; b < 4; ++b)
    {
        auto& knob = *gainKnobs[(size_t) b];
        const bool bypassed = processor.bandGainBypassed[(size_t) (2 * b + channel)].load();
        const bool enabled = !bypassed || edit;
        knob.setEnabled (enabled);
        knob.getProperties().set ("visuallyDisabled", enabled && bypassed && edit);
        knob.repaint();
    }
    repaint(); // the label rings show the bypass too
}

void EQPanel::toggleGainBypass (int band)
{
    // The flip is done inside an undo step. The gain parameter is then refreshed, the state is
    // noted as edited, and onChange is called if it is set.
    auto& flag = processor.bandGainBypassed[(size_t) (2 * band + channel)];
    performAsUndoStep (processor, [&flag] { flag.exchange (!flag.load()); });
    refreshBypassStates();
    processor.refreshParameter (id (gainIds[band]));
    processor.noteStateEdited();
    if (onChange)
        onChange();
}

void EQPanel::registerHelp (const std::function<void (juce::Component&, const juce::String&)>& add)
{
    // Ties each control to the parameter ID its help text comes from. Both text shape buttons
    // share their image buttons' IDs.
    add (*freqKnobs[0], "lfStep");
    add (*gainKnobs[0], "lfGain");
    add (lfShapeButton, "lfShelf");
    add (lfShapeTextButton, "lfShelf");
    add (hfShapeTextButton, "hfShelf");
    add (*freqKnobs[1], "lmfFreq");
    add (*gainKnobs[1], "lmfGain");
    add (*freqKnobs[2], "hmfFreq");
    add (*gainKnobs[2], "hmfGain");
    add (*freqKnobs[3], "hfStep");
    add (*gainKnobs[3], "hfGain");
    add (hfShapeButton, "hfShelf");
    add (contGainButton, "stepGain");
    add (contFreqButton, "stepFreq");
    add (contQButton, "contQ");
    add (eqInButton, "eqOn");
}

std::vector<juce::Component*> EQPanel::focusOrder()
{
    // The compact list holds only the six buttons, because resized() hides the knobs and image
    // buttons in that layout.
    if (compact)
        return { &eqInButton, &lfShapeTextButton, &hfShapeTextButton, &contGainButton, &contFreqButton, &contQButton };
    return { freqKnobs[0].get(), gainKnobs[0].get(), &lfShapeButton, freqKnobs[1].get(), gainKnobs[1].get(), freqKnobs[2].get(), gainKnobs[2].get(), freqKnobs[3].get(), gainKnobs[3].get(), &hfShapeButton, &eqInButton, &contGainButton, &contFreqButton, &contQButton };
}

//==============================================================================
EQPanel::Geometry EQPanel::geometry() const
{
    Geometry g;
    // s scales a design width of 1140 px. At a width of 1140, s = 1, margin = 24, area = 225 - 48
    // = 177, c = 88.5 and top = 48. The columns start at design x 30, 315, 600 and 885.
    g.s = (float) getWidth() / 1140.0f;
    const int cols[4] = { 30, 315, 600, 885 };
    for (int i = 0; i < 4; ++i)
        g.colX[i] = juce::roundToInt ((float) cols[i] * g.s);
    g.margin = juce::roundToInt (24.0f * g.s);
    g.area = juce::roundToInt (225.0f * g.s) - 2 * g.margin;
    g.top = juce::roundToInt (48.0f * g.s);
    g.c = (float) g.area / 2.0f;
    return g;
}

const std::array<double, 7>& EQPanel::displayTable (int band) const
{
    // The same style condition as frequencyReadout and parseFrequency, so the ring labels match
    // the knob's text.
    if ((band == 1 && styleIndex == 1) || (band == 2 && styleIndex == 2))
        return oxlade::styleASteps;
    return bandSteps()[(size_t) band];
}

juce::Point<float> EQPanel::labelCentre (int band, int kind, int index) const
{
    // kind 1 places the seven frequency labels at 1.24c, with the angle stepping across the ring
    // by index. kind 0 places the eleven gain labels at 0.84c using the knob scale's angles.
    // Angles run clockwise from straight up, since x uses sin and y uses -cos.
    const auto g = geometry();
    const auto centre = g.centre (band);
    float theta, radius;
    if (kind == 1)
    {
        theta = 4.198f - ((float) index / 6.0f) * 3.107f;
        radius = 1.24f * g.c;
    }
    else
    {
        theta = knobScaleAngle (gainAngleRange(), gainDetents()[(size_t) index], index, 11, 12.0);
        radius = 0.84f * g.c;
    }
    return { centre.x + std::sin (theta) * radius, centre.y - std::cos (theta) * radius };
}

EQPanel::LabelHit EQPanel::hitTestLabels (juce::Point<float> p) const
{
    // Nothing is hit in the compact layout. Gain labels (half-extents 25 × 15, scaled) are tested
    // before frequency labels (29 × 10), and bands are tested in order, so the first overlapping
    // box wins.
    if (compact)
        return {};
    const float s = geometry().s;
    for (int b = 0; b < 4; ++b)
    {
        for (int k = 0; k < 11; ++k)
        {
            const auto c = labelCentre (b, 0, k);
            if (std::abs (p.x - c.x) <= 25.0f * s && std::abs (p.y - c.y) <= 15.0f * s)
                return { b, 0, k };
        }
        for (int j = 0; j < 7; ++j)
        {
            const auto c = labelCentre (b, 1, j);
            if (std::abs (p.x - c.x) <= 29.0f * s && std::abs (p.y - c.y) <= 10.0f * s)
                return { b, 1, j };
        }
    }
    return {};
}

void EQPanel::repaintBand (int band)
{
    for (auto* knob : { freqKnobs[(size_t) band].get(), gainKnobs[(size_t) band].get() })
    {
        // The rectangle is widened by 0.4 of the knob width sideways and 0.6 vertically, to cover
        // the label rings and the read-out around the knob.
        const auto b = knob->getBounds();
        repaint (b.expanded (juce::roundToInt (0.4 * b.getWidth()), juce::roundToInt (0.6 * b.getWidth())));
    }
}

//==============================================================================
void EQPanel::mouseMove (const juce::MouseEvent& e)
{
    // The event is converted into panel coordinates, and the panel repaints only when the hovered
    // label changes.
    const auto hit = hitTestLabels (e.getEventRelativeTo (this).position);
    if (hit != hover)
    {
        hover = hit;
        repaint();
    }
}

void EQPanel::mouseExit (const juce::MouseEvent&)
{
    // Clears the hover highlight when the pointer leaves the panel.
    if (hover.band >= 0)
    {
        hover = {};
        repaint();
    }
}

void EQPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto hit = hitTestLabels (e.getEventRelativeTo (this).position);
    if (hit.band < 0)
        return;
    // A frequency label shows the display table's entry, but the click sets the same index of the
    // band's own step table, so a styled label still lands on an engine step. Each click is a
    // single undo step.
    if (hit.kind == 1)
        freqKnobs[(size_t) hit.band]->changeAsUndoStep (bandSteps()[(size_t) hit.band][(size_t) hit.index]);
    else
        gainKnobs[(size_t) hit.band]->changeAsUndoStep (gainDetents()[(size_t) hit.index]);
}

void EQPanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto p = e.getEventRelativeTo (this).position.toInt();
    // gainValueBoxes are filled only by paintOverChildren in the full continuous-gain layout, so a
    // double-click anywhere else does nothing.
    for (int b = 0; b < 4; ++b)
        if (!gainValueBoxes[(size_t) b].isEmpty() && gainValueBoxes[(size_t) b].contains (p))
        {
            openGainEditor (b);
            return;
        }
}

void EQPanel::openGainEditor (int band)
{
    // Any editor already open closes first, without committing. The new one opens only over a box
    // that has been drawn.
    closeGainEditor (false);
    if (band < 0 || band > 3 || gainValueBoxes[(size_t) band].isEmpty())
        return;
    gainEditorBand = band;
    // The settings generation is recorded here. closeGainEditor commits only if it is still the
    // same.
    gainEditorGeneration = settingsGenerationOf (*this);
    gainEditor = std::make_unique<juce::TextEditor>();
    auto& ed = *gainEditor;
    addAndMakeVisible (ed);
    ed.setBounds (gainValueBoxes[(size_t) band]);
    ed.setJustification (juce::Justification::centred);
    ed.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff0a0a0a));
    ed.setColour (juce::TextEditor::textColourId, juce::Colour (0xfff0f0f0));
    ed.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff2f9fe0));
    ed.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xff2f9fe0));
    ed.setFont (CustomLookAndFeel::regularFontFor (*this, 12.0f * geometry().s));
    auto& knob = *gainKnobs[(size_t) band];
    // The knob's own text is reduced to digits, point and signs ("+1.50 dB" → "+1.50") and
    // selected, so typing replaces it.
    ed.setText (knob.getTextFromValue (knob.getValue()).retainCharacters ("0123456789.+-"), false);
    ed.selectAll();
    // Return and focus loss commit, and Escape cancels. The dismisser is given a commit callback
    // as well.
    ed.onReturnKey = [this] { closeGainEditor (true); };
    ed.onEscapeKey = [this] { closeGainEditor (false); };
    ed.onFocusLost = [this] { closeGainEditor (true); };
    gainEditorDismisser = std::make_unique<ValueEditorDismisser> (
        ed, [this] { closeGainEditor (true); }, juce::Time::getCurrentTime());
    // Focus is grabbed only when the panel is on screen.
    if (isShowing())
        ed.grabKeyboardFocus();
    repaint();
}

void EQPanel::closeGainEditor (bool commit)
{
    if (gainEditor == nullptr)
        return;
    // Text, band and focus are read before the editor is destroyed. A commit also requires the
    // settings generation to be unchanged since the editor opened.
    const auto text = gainEditor->getText();
    const int band = gainEditorBand;
    const bool typedWithFocus = gainEditor->hasKeyboardFocus (true);
    commit = commit && settingsGenerationOf (*this) == gainEditorGeneration;
    gainEditorDismisser.reset();
    // Detach the callbacks first: deleting a focused editor reports a focus loss.
    gainEditor->onFocusLost = nullptr;
    gainEditor->onReturnKey = nullptr;
    gainEditor->onEscapeKey = nullptr;
    // The editor is moved out before it is reset, so gainEditor is already null during its
    // destruction.
    auto dying = std::move (gainEditor);
    dying.reset();
    gainEditorBand = -1;
    if (band >= 0 && band < 4)
    {
        auto& knob = *gainKnobs[(size_t) band];
        // Nothing is written when the text holds no number or the commit was refused. A valid
        // number becomes one undo step on the knob.
        if (const auto number = typedNumber (text); commit && number.has_value())
            knob.changeAsUndoStep (knob.getValueFromText (*number));
        // Closed with Return or Escape: the keys (undo, arrows) go on working on the knob.
        if (typedWithFocus && knob.isShowing())
            knob.grabKeyboardFocus();
    }
    repaint();
}

//==============================================================================
void EQPanel::paint (juce::Graphics& g)
{
    // The compact layout draws no rings or scales.
    if (compact)
        return;
    const auto geo = geometry();
    const float s = geo.s;
    const auto ringFont = CustomLookAndFeel::boldFontFor (*this, 14.0f * s);
    const auto gainFont = CustomLookAndFeel::boldFontFor (*this, 20.0f * s);
    const int boxW = juce::roundToInt (58.0f * s), boxH = juce::roundToInt (16.0f * s);

    for (int b = 0; b < 4; ++b)
    {
        const auto centre = geo.centre (b);
        const auto& table = displayTable (b);
        auto& fk = *freqKnobs[(size_t) b];
        // The lit ring label is the nearest of seven evenly spaced positions: a proportion of 0.5
        // gives lround(3.0) = 3. A hovered frequency label is lit as well.
        const double proportion = juce::jlimit (0.0, 1.0, fk.valueToProportionOfLength (fk.getValue()));
        const int current = juce::jlimit (0, 6, (int) std::lround (6.0 * proportion));
        g.setFont (ringFont);
        for (int j = 0; j < 7; ++j)
        {
            const auto c = labelCentre (b, 1, j);
            const bool lit = j == current || (hover.band == b && hover.kind == 1 && hover.index == j);
            g.setColour (lit ? juce::Colour (0xff2e86ff) : juce::Colour (0xff4fa0e6).withAlpha (0.85f));
            g.drawText (ringLabelText (table[(size_t) j]),
                        juce::Rectangle<int> (juce::roundToInt (c.x - (float) boxW / 2.0f), juce::roundToInt (c.y - (float) boxH / 2.0f), boxW, boxH),
                        juce::Justification::centred,
                        false);
        }
        const int highlight = hover.band == b && hover.kind == 0 ? hover.index : -1;
        const auto& gainKnob = *gainKnobs[(size_t) b];
        // A bypassed gain scale is drawn dimmed, with no hover highlight.
        const bool bypassed = !gainKnob.isEnabled() || CustomLookAndFeel::flag (gainKnob, "visuallyDisabled");
        drawKnobScale (g, centre, 0.84f * geo.c, gainFont, gainKnob.getValue(), gainAngleRange(), gainDetents().data(), 11, 12.0, bypassed ? -1 : highlight, bypassed);
    }

    // The glow marks the hovered knob (when enabled in the settings) and the focused one.
    const bool hoverGlow = processor.ui.knobHoverGlow.load();
    // Both knob sets are scanned. The glow is drawn only on enabled knobs that have been laid out,
    // and only when they are hovered (if the setting allows) or focused.
    for (auto* set : { &freqKnobs, &gainKnobs })
        for (auto& knob : *set)
            if (((hoverGlow && knob->isMouseOverOrDragging()) || knob->hasKeyboardFocus (false)) && knob->isEnabled() && knob->getWidth() > 0)
                knob->paintGlow (g, knob->getBounds().toFloat());
}

void EQPanel::paintOverChildren (juce::Graphics& g)
{
    // The boxes are reset on every paint. That way a switch to compact or stepped gain leaves none
    // behind for a double-click to hit.
    for (auto& box : gainValueBoxes)
        box = {};
    if (compact)
        return;
    if (gainStepped)
    {
        paintHeldGainReadouts (g);
        return;
    }
    const auto geo = geometry();
    const float s = geo.s;
    const int w = juce::roundToInt (70.0f * s), h = juce::roundToInt (14.0f * s);
    g.setFont (CustomLookAndFeel::regularFontFor (*this, 12.0f * s));
    g.setColour (juce::Colour (0xfff0f0f0).withAlpha (0.9f));
    for (int b = 0; b < 4; ++b)
    {
        // The box is centred under the knob's centre, 1.04c below it and 3 scaled pixels higher.
        // The band being edited has its text left out so the editor sits on an empty box.
        const int left = juce::roundToInt ((float) (geo.colX[b] + geo.margin) + geo.c) - w / 2;
        const int top = juce::roundToInt ((float) geo.top + geo.c + 1.04f * geo.c - (float) h / 2.0f) - juce::roundToInt (3.0f * s);
        gainValueBoxes[(size_t) b] = { left, top, w, h };
        if (gainEditorBand != b)
        {
            auto& knob = *gainKnobs[(size_t) b];
            g.drawText (knob.getTextFromValue (knob.getValue()), gainValueBoxes[(size_t) b], juce::Justification::centred, false);
        }
    }
}

void EQPanel::paintHeldGainReadouts (juce::Graphics& g)
{
    // Stepped gain has no read-outs; a held gain knob shows its value where they would be.
    const auto geo = geometry();
    const float s = geo.s;
    // The font is clamped to 9..14 pt. The box is sized to the text plus padding and sits where a
    // continuous read-out box would be centred.
    const auto font = CustomLookAndFeel::boldFontFor (*this, juce::jlimit (9.0f, 14.0f, 12.0f * s));
    for (int b = 0; b < 4; ++b)
    {
        auto& knob = *gainKnobs[(size_t) b];
        // Only a gain knob currently held by the pointer shows a read-out.
        if (!knob.isHeld())
            continue;
        const auto text = knob.readoutText();
        const float h = 1.6f * font.getHeight(), w = font.getStringWidthFloat (text) + 1.1f * font.getHeight();
        const auto box = juce::Rectangle<float> (w, h).withCentre ({ (float) (geo.colX[b] + geo.margin) + geo.c, (float) geo.top + geo.c + 1.04f * geo.c - 3.0f * s });
        g.setColour (juce::Colours::black.withAlpha (0.74f));
        g.fillRoundedRectangle (box, 0.3f * h);
        g.setColour (juce::Colours::white);
        g.setFont (font);
        g.drawText (text, box, juce::Justification::centred, false);
    }
}

void EQPanel::resized()
{
    const auto geo = geometry();
    const float s = geo.s;
    auto r = [] (float v) { return juce::roundToInt (v); };
    if (!compact)
    {
        lfShapeButton.setVisible (true);
        hfShapeButton.setVisible (true);
        lfShapeTextButton.setVisible (false);
        hfShapeTextButton.setVisible (false);
        contFreqButton.setButtonText ("Continuous Frequency");
        contQButton.setButtonText ("Continuous Q Control");
        for (int b = 0; b < 4; ++b)
        {
            auto& fk = *freqKnobs[(size_t) b];
            auto& gk = *gainKnobs[(size_t) b];
            for (auto* knob : { &fk, &gk })
            {
                knob->setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
                knob->panelDrawsGlow = true;
                knob->setVisible (true);
            }
            fk.showValuePopup = fk.showValueOnHover = fk.popupUsesSliderText = true;
            // Both knobs are centred in the same square: at s = 1, area 177 gives a 173 px gain
            // knob under a 170 px frequency knob.
            const int G = r (0.98f * (float) geo.area), F = r (0.96f * (float) geo.area);
            const int x0 = geo.colX[b] + geo.margin;
            gk.setBounds (x0 + (geo.area - G) / 2, geo.top + (geo.area - G) / 2, G, G);
            fk.setBounds (x0 + (geo.area - F) / 2, geo.top + (geo.area - F) / 2, F, F);
        }
        // The top row has EQ-in over band 0 and the three mode buttons over bands 1 to 3, each as
        // wide as its text plus padding.
        const int h = r (26.0f * s), y = r (8.0f * s);
        const auto centreX = [&] (int band) { return geo.colX[band] + geo.margin + geo.area / 2; };
        eqInButton.setBounds (centreX (0) - (3 * h) / 2, y, 3 * h, h);
        const auto font = CustomLookAndFeel::regularFontFor (*this, (float) r (14.0f * s));
        const int pad = r (16.0f * s);
        int band = 1;
        for (auto* button : { &contGainButton, &contFreqButton, &contQButton })
        {
            const int w = 2 * pad + r (font.getStringWidthFloat (button->getButtonText()));
            button->setBounds (centreX (band++) - w / 2, y, w, h);
        }
        // The shape buttons sit halfway between columns 0 and 1 and between columns 2 and 3.
        const int P = r (46.0f * s), py = r (237.0f * s) - P / 2;
        const int lfX = geo.margin + (geo.colX[0] + geo.colX[1]) / 2 + geo.area / 2;
        const int hfX = geo.margin + (geo.colX[2] + geo.colX[3]) / 2 + geo.area / 2;
        lfShapeButton.setBounds (lfX - P / 2, py, P, P);
        hfShapeButton.setBounds (hfX - P / 2, py, P, P);
    }
    else
    {
        // Folded away: hidden, so that the keyboard passes them over too.
        for (auto* set : { &freqKnobs, &gainKnobs })
            for (auto& knob : *set)
            {
                // Hidden knobs also get empty bounds.
                knob->setBounds ({});
                knob->setVisible (false);
            }
        lfShapeButton.setVisible (false);
        hfShapeButton.setVisible (false);
        lfShapeTextButton.setVisible (true);
        hfShapeTextButton.setVisible (true);
        // The shorter labels fit the single row, and the widths below are measured from these
        // texts.
        contFreqButton.setButtonText ("Continuous Freq");
        contQButton.setButtonText ("Continuous Q");
        const int l = r (28.0f * s), gap = r (14.0f * s), pad = r (16.0f * s);
        const auto font = CustomLookAndFeel::regularFontFor (*this, juce::jlimit (9.0f, 20.0f, 12.0f * s));
        auto textWidth = [&] (const char* t) { return 2 * pad + r (font.getStringWidthFloat (t)); };
        const int widths[6] = { 3 * l, textWidth ("LF Shelf"), textWidth ("HF Shelf"), textWidth ("Continuous Gain"), textWidth ("Continuous Freq"), textWidth ("Continuous Q") };
        juce::Component* row[6] = { &eqInButton, &lfShapeTextButton, &hfShapeTextButton, &contGainButton, &contFreqButton, &contQButton };
        // The row's total width is the six widths plus five gaps, and it is centred in the panel
        // both ways.
        int total = 5 * gap;
        for (int w : widths)
            total += w;
        int x = (getWidth() - total) / 2;
        const int y = (getHeight() - l) / 2;
        for (int i = 0; i < 6; ++i)
        {
            row[i]->setBounds (x, y, widths[i], l);
            x += widths[i] + gap;
        }
    }
}
} // namespace oxlade
