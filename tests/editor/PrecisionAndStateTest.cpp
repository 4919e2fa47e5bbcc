// What a mixing engineer relies on while working: bypassed controls that look off and stay
// readable, fine adjustment with Shift, the wheel, read-outs while dragging, typed trims and
// keyboard undo, and the analyser's own scale.

#include "EditorTestAccess.h"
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
