// What a mixing engineer relies on while working: bypassed controls that look off and stay
// readable, fine adjustment with Shift, the wheel, read-outs while dragging, typed trims and
// keyboard undo, and the analyser's own scale.

#include "CurveViewFixture.h"
#include "editor/KnobScale.h"

#include <cmath>

using namespace oxlade;
using oxlade::test::drainMessages;
using oxlade::test::EditorHarness;
using oxlade::test::mouseEvent;
using Access = oxlade::EditorTestAccess;

namespace
{
bool near (juce::Colour a, juce::uint32 b, int tolerance)
{
    const juce::Colour c (b);
    return std::abs (a.getRed() - c.getRed()) <= tolerance && std::abs (a.getGreen() - c.getGreen()) <= tolerance && std::abs (a.getBlue() - c.getBlue()) <= tolerance;
}

/** How many pixels of a square around a point are near a colour. */
int countNear (const juce::Image& image, juce::Point<float> centre, int half, juce::uint32 colour, int tolerance)
{
    int n = 0;
    for (int y = juce::roundToInt (centre.y) - half; y <= juce::roundToInt (centre.y) + half; ++y)
        for (int x = juce::roundToInt (centre.x) - half; x <= juce::roundToInt (centre.x) + half; ++x)
            n += near (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;
    return n;
}
} // namespace

TEST (BypassedControls, AreMarkedOffWithTheirValueReadable)
{
    // The LMF gain (channel 0) and Drive bypassed. The value's scale label is drawn light grey,
    // not in the accent blue (dark on the blue panel when dimmed), and "OFF" in amber sits under
    // each knob; a band that is not bypassed keeps its blue value label.
    EditorHarness h (100, false, true);
    auto& e = *h.editor;
    auto& p = *h.processor;
    p.bandGainBypassed[2].store (true);
    p.driveBypassed.store (true);
    Access::eq (e).refreshBypassStates();
    Access::micLine (e).refreshBypassStates();
    const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);

    // The EQ panel's geometry at 100 %: band columns at 30, 315, ...; knob squares 177 wide
    // from 24 in, 48 down; gain labels on a circle of 0.84 x 88.5 around the centre, 0 dB on top.
    const auto panel = Access::eq (e).getBounds().getPosition().toFloat();
    const float c = 177.0f / 2.0f, radius = 0.84f * c;
    for (const int band : { 1, 2 })
    {
        const juce::Point<float> centre = panel + juce::Point<float> ((band == 1 ? 315.0f : 600.0f) + 24.0f + c, 48.0f + c);
        const auto zeroLabel = centre.translated (0.0f, -radius);
        const auto below = centre.translated (0.0f, radius);
        SCOPED_TRACE (band == 1 ? "LMF (bypassed)" : "HMF");
        if (band == 1)
        {
            EXPECT_EQ (countNear (image, zeroLabel, 8, knobScaleActiveColour, 40), 0);
            EXPECT_GT (countNear (image, zeroLabel, 8, knobScaleBypassedValueColour, 30), 5);
            EXPECT_GT (countNear (image, below, 10, bypassMarkColour, 40), 5);
        }
        else
        {
            EXPECT_GT (countNear (image, zeroLabel, 8, knobScaleActiveColour, 40), 5);
            EXPECT_EQ (countNear (image, below, 10, bypassMarkColour, 40), 0);
        }
    }

    // Drive at 0 %: its "0" label (150 degrees left of the top, on a circle of 31.2) readable.
    auto& drive = Access::micLine (e).driveKnob;
    const auto driveCentre = e.getLocalArea (&Access::micLine (e), drive.getBounds()).toFloat().getCentre();
    const float r = 60.0f * 0.5207f, theta = -2.6179938f;
    const auto zero = driveCentre + juce::Point<float> (std::sin (theta) * r, -std::cos (theta) * r);
    EXPECT_GT (countNear (image, zero, 5, knobScaleBypassedValueColour, 30), 3);
    EXPECT_GT (countNear (image, driveCentre.translated (0.0f, 1.3f * r), 8, bypassMarkColour, 40), 5);
}

//==============================================================================
namespace
{
float parameterValue (OxladeEQProcessor& p, const char* id)
{
    auto* param = p.parameters.getParameter (id);
    return param->convertFrom0to1 (param->getValue());
}

/** Press, drag by (dx, dy) in steps with the modifiers given per step, release. */
void drag (juce::Component& c, std::initializer_list<std::pair<juce::Point<float>, juce::ModifierKeys>> steps)
{
    const juce::Point<float> start = c.getLocalBounds().toFloat().getCentre();
    c.mouseDown (mouseEvent (c, start, juce::ModifierKeys::leftButtonModifier, start));
    juce::Point<float> at = start;
    for (const auto& [delta, mods] : steps)
    {
        at += delta;
        c.mouseDrag (mouseEvent (c, at, mods.withFlags (juce::ModifierKeys::leftButtonModifier), start, 1, true));
    }
    c.mouseUp (mouseEvent (c, at, juce::ModifierKeys(), start, 1, true));
}

juce::MouseWheelDetails notches (float n)
{
    // Each wheel event a moment after the last: the knob ignores a repeated event (same time).
    juce::Thread::sleep (2);
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = n * 50.0f / 256.0f; // JUCE's wheel step per notch on Linux and Windows
    return wheel;
}

const auto shift = juce::ModifierKeys (juce::ModifierKeys::shiftModifier);
const auto none = juce::ModifierKeys();
} // namespace

TEST (Precision, ShiftDragMovesATenthWithoutJumping)
{
    // The input trim (-24..+24 dB, linear): the whole travel over 250 pixels of drag, a tenth
    // with Shift; up and right both raise. Shift pressed in the middle of a drag goes on from
    // where the knob is.
    struct Case
    {
        const char* what;
        std::initializer_list<std::pair<juce::Point<float>, juce::ModifierKeys>> steps;
        double expectedDb;
    };
    const double perPixel = 48.0 / 250.0;
    const Case cases[] = {
        { "50 px up", { { { 0, -50 }, none } }, 50 * perPixel },
        { "50 px up with Shift", { { { 0, -50 }, shift } }, 5 * perPixel },
        { "40 px right with Shift", { { { 40, 0 }, shift } }, 4 * perPixel },
        { "20 px up, then 30 with Shift", { { { 0, -20 }, none }, { { 0, -30 }, shift } }, 20 * perPixel + 3 * perPixel },
        { "30 px down with Shift, then 10 without", { { { 0, 30 }, shift }, { { 0, 10 }, none } }, -3 * perPixel - 10 * perPixel },
    };
    for (const auto& c : cases)
    {
        EditorHarness h (100, false, true);
        auto& knob = Access::trims (*h.editor).getInputKnob();
        drag (knob, c.steps);
        EXPECT_NEAR (parameterValue (*h.processor, "inputTrim"), c.expectedDb, 0.02) << c.what;
    }

    // A stepped knob keeps its detents with Shift: 30 px up on the LMF gain knob (detents
    // 0, 2, 4, ... over ten equal intervals, 25 px each) lands on +2 dB with or without Shift.
    for (const auto mods : { none, shift })
    {
        EditorHarness h (100, false, true);
        auto& knob = *Access::eq (*h.editor).gainKnobs[1];
        drag (knob, { { { 0, -30 }, mods } });
        EXPECT_FLOAT_EQ (parameterValue (*h.processor, "lmfGain"), 2.0f);
    }
}

TEST (Precision, ShiftMovesTheLecfDragValueATenth)
{
    // The LECF drag value: half a pixel per thousandth of its range (100 px = half the range),
    // a tenth with Shift; Shift pressed halfway goes on from the value reached. The wheel: 0.05
    // of the range per wheel unit, a tenth with Shift.
    EditorHarness h (100, false, true);
    auto& drag = *Access::bottom (*h.editor).lecfDrag;
    auto* param = h.processor->parameters.getParameter ("lecfFreq");
    struct Case
    {
        std::initializer_list<std::pair<juce::Point<float>, juce::ModifierKeys>> steps;
        float expected;
    };
    const Case cases[] = {
        { { { { 0, -100 }, shift } }, 0.05f },
        { { { { 0, -40 }, none }, { { 0, -100 }, shift } }, 0.2f + 0.05f },
    };
    for (const auto& c : cases)
    {
        param->setValueNotifyingHost (0.0f);
        juce::Point<float> at (40.0f, 10.0f);
        const auto start = at;
        drag.mouseDown (mouseEvent (drag, at, juce::ModifierKeys::leftButtonModifier, start));
        for (const auto& [delta, mods] : c.steps)
        {
            at += delta;
            drag.mouseDrag (mouseEvent (drag, at, mods.withFlags (juce::ModifierKeys::leftButtonModifier), start, 1, true));
        }
        drag.mouseUp (mouseEvent (drag, at, none, start, 1, true));
        EXPECT_NEAR (param->getValue(), c.expected, 1.0e-4f);
    }
    param->setValueNotifyingHost (0.5f);
    drag.mouseWheelMove (mouseEvent (drag, { 40.0f, 10.0f }, none), notches (1));
    // (The parameter keeps steps of a thousandth of its range.)
    EXPECT_NEAR (param->getValue(), 0.5f + 0.05f * 50.0f / 256.0f, 6.0e-4f);
    drag.mouseWheelMove (mouseEvent (drag, { 40.0f, 10.0f }, shift), notches (-1));
    EXPECT_NEAR (param->getValue(), 0.5f + 0.045f * 50.0f / 256.0f, 6.0e-4f);
}

TEST (Precision, WheelStepsDetentsAndMovesContinuousKnobsFinely)
{
    EditorHarness h (100, false, true);
    auto& p = *h.processor;
    auto& e = *h.editor;
    // A stepped gain knob: one detent per notch, either way.
    auto& gain = *Access::eq (e).gainKnobs[1];
    const double detentsAfter[] = { 2.0, 4.0, 2.0, 0.0, -2.0 };
    const float turns[] = { 1, 1, -1, -1, -1 };
    for (size_t i = 0; i < std::size (turns); ++i)
    {
        gain.mouseWheelMove (mouseEvent (gain, { 50, 50 }, none), notches (turns[i]));
        EXPECT_FLOAT_EQ (parameterValue (p, "lmfGain"), (float) detentsAfter[i]) << "notch " << i;
    }
    // A stepped frequency knob likewise: LMF from its default step to the next.
    auto& freq = *Access::eq (e).freqKnobs[1];
    const double before = parameterValue (p, "lmfFreq");
    freq.mouseWheelMove (mouseEvent (freq, { 20, 20 }, none), notches (1));
    const double lmfSteps[] = { 75, 150, 180, 240, 500, 700, 1000 };
    const auto next = std::upper_bound (std::begin (lmfSteps), std::end (lmfSteps), before + 0.5);
    ASSERT_NE (next, std::end (lmfSteps));
    EXPECT_FLOAT_EQ (parameterValue (p, "lmfFreq"), (float) *next);

    // A continuous knob (the input trim): 15 % of the travel per unit of wheel, a tenth of
    // that with Shift.
    auto& trim = Access::trims (e).getInputKnob();
    trim.mouseWheelMove (mouseEvent (trim, { 20, 20 }, none), notches (1));
    const double notchDb = 48.0 * 0.15 * 50.0 / 256.0;
    EXPECT_NEAR (parameterValue (p, "inputTrim"), notchDb, 0.01);
    trim.mouseWheelMove (mouseEvent (trim, { 20, 20 }, shift), notches (1));
    EXPECT_NEAR (parameterValue (p, "inputTrim"), 1.1 * notchDb, 0.01);
}

TEST (Precision, HeldKnobsReadTheirValueOut)
{
    EditorHarness h (100, false, true);
    auto& e = *h.editor;
    auto& eq = Access::eq (e);

    // A stepped frequency knob, whose pop-up is otherwise empty, reads out its frequency.
    auto& freq = *eq.freqKnobs[1];
    const juce::Point<float> centre = freq.getLocalBounds().toFloat().getCentre();
    EXPECT_TRUE (freq.getTextFromValue (freq.getValue()).isEmpty());
    freq.mouseDown (mouseEvent (freq, centre, juce::ModifierKeys::leftButtonModifier, centre));
    EXPECT_TRUE (freq.isHeld());
    const auto text = freq.readoutText();
    EXPECT_EQ (text, juce::String (juce::roundToInt (freq.getValue())) + " Hz");
    freq.mouseUp (mouseEvent (freq, centre, none, centre));
    EXPECT_FALSE (freq.isHeld());

    // A stepped gain knob: the panel draws the value under the knob while it is held, white
    // text where there was none.
    auto& gain = *eq.gainKnobs[2];
    const auto panelOrigin = eq.getBounds().getPosition();
    const float c = 177.0f / 2.0f;
    const juce::Point<float> below = panelOrigin.toFloat() + juce::Point<float> (600.0f + 24.0f + c, 48.0f + c + 1.04f * c - 3.0f);
    auto whitePixels = [&] {
        const auto image = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        return countNear (image, below, 9, 0xffffffff, 30);
    };
    const int idle = whitePixels();
    const auto at = juce::Point<float> (gain.getWidth() * 0.5f, gain.getHeight() * 0.1f);
    gain.mouseDown (mouseEvent (gain, at, juce::ModifierKeys::leftButtonModifier, at));
    EXPECT_EQ (gain.readoutText(), "0.00 dB");
    EXPECT_GT (whitePixels(), idle + 20);
    gain.mouseUp (mouseEvent (gain, at, none, at));
    EXPECT_EQ (whitePixels(), idle);
}

TEST (Precision, TypedTrimIsOneUndoStep)
{
    EditorHarness h (100, false, true);
    auto& p = *h.processor;
    auto& trim = Access::trims (*h.editor).getInputKnob();
    p.undoManager.beginNewTransaction();

    // A drag to +9.6 dB, then, within the same half second, a typed -6.5 dB: undo takes back
    // the typed value alone, redo brings it again.
    drag (trim, { { { 0, -50 }, none } });
    ASSERT_NEAR (parameterValue (p, "inputTrim"), 9.6, 0.02);
    KnobTestAccess::openValueEditor (trim);
    ASSERT_NE (KnobTestAccess::valueEditor (trim), nullptr);
    KnobTestAccess::valueEditor (trim)->setText ("-6.5");
    KnobTestAccess::commitValueEditor (trim);
    EXPECT_FLOAT_EQ (parameterValue (p, "inputTrim"), -6.5f);
    p.undoManager.undo();
    EXPECT_NEAR (parameterValue (p, "inputTrim"), 9.6, 0.02);
    p.undoManager.redo();
    EXPECT_FLOAT_EQ (parameterValue (p, "inputTrim"), -6.5f);
}

TEST (Keyboard, CtrlZUndoesAndCtrlShiftZOrCtrlYRedo)
{
    EditorHarness h (100, false, true);
    auto& e = *h.editor;
    auto& p = *h.processor;
    e.addToDesktop (0);
    e.setVisible (true);
    auto* peer = e.getPeer();
    ASSERT_NE (peer, nullptr);

    auto setGain = [&] (float db) {
        auto* param = p.parameters.getParameter ("hmfGain");
        param->beginChangeGesture();
        param->setValueNotifyingHost (param->convertTo0to1 (db));
        param->endChangeGesture();
        p.undoManager.beginNewTransaction();
    };
    p.undoManager.beginNewTransaction();
    setGain (4.0f);
    setGain (-6.0f);

    // Keys reach the editor from the focused control (a knob that does not use them), and from
    // the editor itself.
    Access::eq (e).gainKnobs[0]->grabKeyboardFocus();
    const auto ctrl = juce::ModifierKeys::commandModifier;
    struct Step
    {
        juce::KeyPress key;
        float expected;
    };
    const Step steps[] = {
        { juce::KeyPress ('z', ctrl, 0), 4.0f },
        { juce::KeyPress ('z', ctrl, 0), 0.0f },
        { juce::KeyPress ('z', ctrl | juce::ModifierKeys::shiftModifier, 0), 4.0f },
        { juce::KeyPress ('y', ctrl, 0), -6.0f },
    };
    for (const auto& step : steps)
    {
        EXPECT_TRUE (peer->handleKeyPress (step.key)) << step.key.getTextDescription();
        EXPECT_FLOAT_EQ (parameterValue (p, "hmfGain"), step.expected) << step.key.getTextDescription();
    }
    e.grabKeyboardFocus();
    EXPECT_TRUE (peer->handleKeyPress (juce::KeyPress ('z', ctrl, 0)));
    EXPECT_FLOAT_EQ (parameterValue (p, "hmfGain"), 4.0f);

    // Keys the editor does not use are left to the host.
    EXPECT_FALSE (peer->handleKeyPress (juce::KeyPress ('a', ctrl, 0)));
    EXPECT_FALSE (peer->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_FLOAT_EQ (parameterValue (p, "hmfGain"), 4.0f);
    e.removeFromDesktop();
}

//==============================================================================

TEST_F (ViewFixture, AnalyserScaleReadsASineAtItsLevel)
{
    // A sine of -18 dBFS (peak, re a full-scale sine) on a bin's centre (85 bins of 48000 / 4096
    // Hz), without the octave tilt. Its peak is drawn where the analyser scale on the right
    // reads -18 dBFS, within 1 dB: the tick marks are found in the picture and interpolated.
    view->setOctaveSlope (0.0f);
    const double frequency = 85.0 * 48000.0 / 4096.0;
    const float amplitude = (float) std::pow (10.0, -18.0 / 20.0);
    std::vector<float> sine (AnalyserRing::size);
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) i / 48000.0);
    h.processor->analyserFifoPre.push (sine.data(), sine.data(), 0, (int) sine.size());
    for (int tick = 0; tick < 80; ++tick)
        view->updateSpectrum();
    const auto image = view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f);
    const auto p = view->plot();

    // The scale's ticks: short lines in the analyser's colour just right of the plot, 0 dBFS at
    // the top and one every 15 dB below.
    std::vector<int> ticks;
    const int tickX = juce::roundToInt (p.left + p.width) + 1;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const auto c = image.getPixelAt (tickX, y);
        if (c.getBlue() > 100 && c.getRed() < 30 && (ticks.empty() || y > ticks.back() + 2))
            ticks.push_back (y);
    }
    ASSERT_GE (ticks.size(), 4u) << "no analyser scale";

    // The spectrum's line at the sine's frequency: the topmost pixel of the analyser's blue.
    const int x = juce::roundToInt (p.xOf (frequency));
    int peakY = -1;
    for (int y = 0; y < image.getHeight() && peakY < 0; ++y)
    {
        const auto c = image.getPixelAt (x, y);
        if (c.getBlue() > 60 && c.getGreen() > 40 && c.getRed() < 30)
            peakY = y;
    }
    ASSERT_GE (peakY, 0);
    const double dbPerPixel = -15.0 * (double) (ticks.size() - 1) / (double) (ticks.back() - ticks.front());
    const double reading = (peakY - ticks.front()) * dbPerPixel;
    EXPECT_NEAR (reading, -18.0, 1.0) << "peak at y " << peakY << ", ticks from " << ticks.front() << " to " << ticks.back();
}

TEST_F (ViewFixture, ShiftDragMovesANodeATenthInContinuousModes)
{
    set ("stepFreq", 0.0f);
    set ("stepGain", 0.0f);
    set ("lmfFreq", 500.0f);
    const auto p = view->plot();
    const auto node = view->nodePosition (1);
    // 100 px right and 50 px up with Shift: the node moves 10 px and 5 px.
    const juce::Point<float> target = node + juce::Point<float> (100.0f, -50.0f);
    view->mouseDown (mouseEvent (*view, node, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier, node));
    view->mouseDrag (mouseEvent (*view, target, juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier, node, 1, true));
    view->mouseUp (mouseEvent (*view, target, juce::ModifierKeys::shiftModifier, node, 1, true));
    const double expectedHz = 20.0 * std::pow (1000.0, (p.xOf (500.0) + 10.0 - p.left) / p.width);
    EXPECT_NEAR (get ("lmfFreq"), expectedHz, expectedHz * 1e-3);
    EXPECT_NEAR (get ("lmfGain"), 5.0 * 2.0 * p.range / p.height, 1e-3);

    // Shift-wheel on the Q: a tenth of the unshifted step.
    set ("contQ", 1.0f);
    set ("lmfQ", 0.8f);
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 0.2f;
    view->mouseWheelMove (mouseEvent (*view, view->nodePosition (1), juce::ModifierKeys::shiftModifier), wheel);
    EXPECT_NEAR (get ("lmfQ"), 0.8f + 0.01f, 1e-3f);
}

TEST_F (ViewFixture, SteppedNodeShowsTheStepInForceWhileDragged)
{
    // Stepped LMF dragged to where the pointer says 388 Hz: the band is at 500 Hz (the nearest
    // step) and so is the node, during the drag and after the release.
    set ("lmfFreq", 240.0f);
    const auto p = view->plot();
    const auto node = view->nodePosition (1);
    const juce::Point<float> target (p.xOf (388.0), node.y);
    view->mouseDown (mouseEvent (*view, node, juce::ModifierKeys::leftButtonModifier, node));
    view->mouseDrag (mouseEvent (*view, target, juce::ModifierKeys::leftButtonModifier, node, 1, true));
    EXPECT_FLOAT_EQ (get ("lmfFreq"), 500.0f);
    EXPECT_NEAR (view->nodeFrequency (1), 500.0, 1e-6);
    const float whileDragged = view->nodePosition (1).x;
    EXPECT_NEAR (whileDragged, p.xOf (500.0), 1e-3);
    view->mouseUp (mouseEvent (*view, target, juce::ModifierKeys(), node, 1, true));
    EXPECT_FLOAT_EQ (view->nodePosition (1).x, whileDragged);
}

TEST_F (ViewFixture, PointerReadsOutFrequencyAndGain)
{
    const auto p = view->plot();
    const juce::Point<float> at (p.xOf (1000.0), p.yOf (6.0));
    view->mouseMove (mouseEvent (*view, at, juce::ModifierKeys()));
    const auto text = view->pointerReadout (at);
    EXPECT_TRUE (text.startsWith ("1.00 kHz  +6.0 dB")) << text;
    EXPECT_TRUE (juce::Rectangle<float> (p.left, p.top, p.width, p.height).contains (view->pointerReadoutBox (at)));
    EXPECT_TRUE (view->pointerReadout ({ 2.0f, 2.0f }).isEmpty()); // outside the plot
}

TEST_F (ViewFixture, LabelsAndNodesFitTheViewAtEveryScale)
{
    for (const int percent : { 75, 100, 150 })
    {
        view->setBounds (0, 0, 1140 * percent / 100, 326 * percent / 100);
        const auto p = view->plot();
        // "20k" is centred on the plot's right edge in a box 36 units wide: inside the view.
        EXPECT_LE (p.xOf (20000.0) + 18.0f * p.s, (float) view->getWidth()) << percent;
        // Nodes grow with the window: a point 1.1 node radii (9 units) from a node's centre,
        // to its right, still hits it.
        const auto node = view->nodePosition (1);
        EXPECT_EQ (view->nodeAt (node + juce::Point<float> (1.1f * 9.0f * p.s, 0.0f)), 1) << percent;
    }
}
