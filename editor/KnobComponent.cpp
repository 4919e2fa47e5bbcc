/*
 * A rotary slider that draws its knob from filmstrip images. geometry() gives the centre and
 * radius. currentStrip() picks the continuous strip or, failing that, the stepped one; the frame
 * for the current value is resampled once and cached, and a plain drawn cap stands in when no
 * strip is usable. Mouse, wheel, keyboard and accessibility input reach the value through
 * asUserChange or changeAsGesture, so valueChanged can tell the user's changes from outside ones
 * and undo the outside ones while a drag is held. A value popup is drawn over the knob, and
 * double-clicking it opens a text editor; the editor is settled through the message loop, closed
 * by a global click listener, and its commit is dropped if the processor's preset generation
 * changed while it was open.
 */
#include "editor/KnobComponent.h"

#include "core/OxladeEQProcessor.h"
#include "editor/CustomLookAndFeel.h"
#include "editor/EmbeddedImages.h"
#include "editor/ParameterEdits.h"

#include <cfloat>
#include <cmath>

namespace oxlade
{
namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;

    /** Equal within double precision: absolute difference at most DBL_MIN, or relative at most
        DBL_EPSILON. */
    bool sameValue (double a, double b)
    {
        // DBL_MIN covers values at or near zero, where the relative test alone would fail; for
        // example, 0 and 0 give d = 0 and compare equal.
        const double d = std::abs (a - b);
        return d <= DBL_MIN || d <= DBL_EPSILON * juce::jmax (std::abs (a), std::abs (b));
    }

    /** Glow layers, largest first: size relative to the knob and alpha. */
    constexpr float glowScales[] = { 1.28f, 1.24f, 1.20f, 1.16f, 1.12f, 1.08f, 1.05f };
    // Both arrays must have the same length, because drawGlow loops over glowScales and indexes
    // glowAlphas with the same index. The alpha rises as the layers shrink, so the overlapping
    // layers build up toward the knob's edge.
    constexpr float glowAlphas[] = { 0.05f, 0.09f, 0.14f, 0.21f, 0.30f, 0.41f, 0.52f };

    /** Top-left of a square of `size` logical pixels centred on c, snapped to the physical pixel
        grid so that every frame lands on the same pixels. */
    float snapped (float c, float size, float physicalScale)
    {
        // Example: c = 50.3, size = 40, physicalScale = 1.5 gives 30.3 * 1.5 = 45.45, which rounds
        // to 45 and returns 30 logical pixels.
        return std::round ((c - size * 0.5f) * physicalScale) / physicalScale;
    }
} // namespace

KnobComponent::KnobComponent (int type)
    : knobType (type)
{
    // The value is driven by this class's own mouseDrag, wheel and key handling, which override
    // the framework's defaults for this style.
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // 3.926991 and 8.63938 are 1.25π and 2.75π, the same sweep that drawTicks and the drawn
    // fallback pointer use.
    if (knobType == gainType)
        setRotaryParameters (3.926991f, 8.63938f, true); // 7:30 to 4:30 over the top
    else
        setRotaryParameters (4.198f, 1.091f, true);
    setRepaintsOnMouseActivity (true);
}

// Closing the editor here also destroys the dismisser, which removes its global mouse listener
// before this knob goes away.
KnobComponent::~KnobComponent() { closeValueEditor(); }

//==============================================================================
int KnobComponent::steppedFrame (int frames, double m, int type)
{
    // With fewer than one frame there is nothing to choose, so it returns 0.
    if (frames < 1)
        return 0;
    // Gain strips run from minimum to maximum, and the other strips run the other way. Example
    // with frames = 11 and m = 0.3: a gain knob gets lround(3.0) = 3, and any other knob gets
    // lround(7.0) = 7.
    const double p = type == gainType ? m : 1.0 - m;
    return juce::jlimit (0, frames - 1, (int) std::lround ((frames - 1) * p));
}

int KnobComponent::continuousFrame (int frames, double position)
{
    if (frames < 1)
        return 0;
    // Maps position from [-1, 1] onto the strip, clamped for values outside that range. Example
    // with frames = 61: -1 gives 0, 0 gives 30, and 1 gives 60.
    return juce::jlimit (0, frames - 1, (int) std::lround ((position + 1.0) * 0.5 * (frames - 1)));
}

int KnobComponent::activeTick (int ticks, double m)
{
    // Returns the first tick whose place t lies less than half a tick spacing from m. Example with
    // ticks = 9 and m = 0.3: the spacing is 1/8, and tick 2 (t = 0.25) is 0.05 away, under 0.0625.
    // Returns -1 when no tick qualifies, for example when ticks <= 0.
    for (int i = 0; i < ticks; ++i)
    {
        const double t = ticks > 1 ? (double) i / (ticks - 1) : 0.0;
        if (std::abs (t - m) < 0.5 / juce::jmax (ticks - 1, 1))
            return i;
    }
    return -1;
}

double KnobComponent::proportion() const
{
    // An empty or inverted range reads as the bottom of the travel.
    if (getMaximum() <= getMinimum())
        return 0.0;
    // The slider's range mapping (skew included); JUCE's accessors are not const.
    return juce::jlimit (0.0, 1.0, const_cast<KnobComponent*> (this)->valueToProportionOfLength (getValue()));
}

double KnobComponent::continuousPosition() const
{
    // Returns -1 at the minimum, 0 at the midpoint and +1 at the maximum. This branch follows the
    // slider's skewed mapping; the linear branch below does not clamp, so values outside the range
    // go beyond ±1.
    if (useRangeProportion)
        return getMaximum() > getMinimum() ? 2.0 * const_cast<KnobComponent*> (this)->valueToProportionOfLength (getValue()) - 1.0 : 0.0;
    const double half = (getMaximum() - getMinimum()) * 0.5;
    if (half <= 0.0)
        return 0.0;
    // Example: a range of -12 to 12 with value 6 gives half = 12 and (6 - 0) / 12 = 0.5.
    return (getValue() - (getMinimum() + getMaximum()) * 0.5) / half;
}

int KnobComponent::frameForCurrentValue (int frames, bool continuousStrip) const
{
    // The continuous mapping applies only when the knob is continuous and the strip being drawn is
    // really the continuous one.
    if (continuous && continuousStrip)
        return continuousFrame (frames, continuousPosition());
    return steppedFrame (frames, proportion(), knobType);
}

const char* KnobComponent::steppedStripName() const
{
    // The returned names are looked up in EmbeddedImages, so they must match the embedded resource
    // names exactly. trimColour 1 and 2 pick the coloured trims, and any other value picks the
    // default.
    if (knobType == gainType)
        return "corvex_knob_gain_png";
    if (!trimStyle)
        return "corvex_knob_freq_png";
    switch (trimColour)
    {
        case 1:
            return "corvex_knob_freq_trim_red_png";
        case 2:
            return "corvex_knob_freq_trim_yellow_png";
        default:
            return "corvex_knob_freq_trim_png";
    }
}

const char* KnobComponent::continuousStripName() const
{
    if (knobType == gainType)
        return "corvex_knob_gain_smooth_png";
    if (!trimStyle)
        return "corvex_knob_freq_smooth_png";
    switch (trimColour)
    {
        case 1:
            return "corvex_knob_freq_smooth_trim_red_png";
        case 2:
            return "corvex_knob_freq_smooth_trim_yellow_png";
        default:
            return "corvex_knob_freq_smooth_trim_png";
    }
}

//==============================================================================
KnobComponent::Geometry KnobComponent::geometry() const
{
    // The 2-pixel inset and the text box's height plus 2 are removed first. Example: a 100 x 80
    // component with no text box gives a 96 x 76 area and a radius of 0.48 * 76 = 36.48.
    auto area = getLocalBounds().toFloat().reduced (2.0f);
    const auto boxPosition = getTextBoxPosition();
    if (boxPosition == juce::Slider::TextBoxAbove)
        area.removeFromTop ((float) getTextBoxHeight() + 2.0f);
    else if (boxPosition == juce::Slider::TextBoxBelow)
        area.removeFromBottom ((float) getTextBoxHeight() + 2.0f);

    Geometry geo;
    geo.cx = area.getCentreX();
    geo.cy = area.getCentreY();
    geo.radius = 0.48f * juce::jmin (area.getWidth(), area.getHeight());
    return geo;
}

juce::Image KnobComponent::currentStrip (bool& isContinuousStrip) const
{
    isContinuousStrip = false;
    if (continuous)
    {
        auto strip = EmbeddedImages::get (continuousStripName());
        // Frames are square and laid out side by side, so a strip narrower than it is tall holds
        // no whole frame and is skipped.
        if (strip.isValid() && strip.getHeight() > 0 && strip.getWidth() >= strip.getHeight())
        {
            isContinuousStrip = true;
            return strip;
        }
    }
    auto strip = EmbeddedImages::get (steppedStripName());
    if (strip.isValid() && strip.getHeight() > 0 && strip.getWidth() >= strip.getHeight())
        return strip;
    // An empty image makes drawFrame draw the plain cap and makes drawGlow draw nothing.
    return {};
}

const juce::Image& KnobComponent::renderedFrame (const juce::Image& strip, int frame, int pixelSize)
{
    // The key includes the strip's pixel data, so switching strips (continuous to stepped, or
    // another trim) invalidates the one-entry cache even when the frame number and size match.
    const FrameKey key{ frame, pixelSize, pixelSize, strip.getPixelData() };
    if (!(key == frameKey) || !frameCache.isValid())
    {
        const int h = strip.getHeight();
        // Frame number frame starts at x = frame * h, because each frame is an h x h square.
        frameCache = EmbeddedImages::resample (strip, { frame * h, 0, h, h }, pixelSize, pixelSize);
        frameKey = key;
    }
    return frameCache;
}

void KnobComponent::paint (juce::Graphics& g)
{
    // The paint order matters: ticks first, then the glow under the knob, then the knob frame,
    // then the popup on top.
    const auto geo = geometry();
    if (geo.radius <= 0.0f)
        return;

    // When the look-and-feel sets externalScale, something else draws the scale, so the ticks are
    // skipped.
    if (!CustomLookAndFeel::flag (*this, "externalScale"))
        drawTicks (g, geo);

    // When panelDrawsGlow is set, the owner draws the glow through paintGlow instead.
    if ((isHovered || isMouseButtonDown() || hasKeyboardFocus (false)) && !panelDrawsGlow)
        drawGlow (g, geo.cx, geo.cy, 2.0f * geo.radius);

    drawFrame (g, geo);
    drawValuePopup (g, geo);
}

void KnobComponent::drawTicks (juce::Graphics& g, const Geometry& geo)
{
    // With no explicit count of 2 or more, 9 fainter and slightly shorter ticks are drawn.
    const bool explicitCount = tickCount >= 2;
    const int n = explicitCount ? tickCount : 9;
    const float inner = (explicitCount ? 0.84f : 0.88f) * geo.radius;
    const float outer = 0.99f * geo.radius;
    const int active = activeTick (n, proportion());

    for (int i = 0; i < n; ++i)
    {
        const float t = (float) i / (float) (n - 1);
        // Example: t = 0 is 1.25π (7:30), t = 0.5 is 2π (12 o'clock), and t = 1 is 2.75π (4:30).
        const float theta = 1.25f * pi + t * 1.5f * pi; // clockwise from 12 o'clock
        const float s = std::sin (theta), c = std::cos (theta);
        if (i == active)
            g.setColour (juce::Colour (0xff6fd0ff));
        else
            g.setColour (juce::Colour (CustomLookAndFeel::textWhite).withAlpha (explicitCount ? 0.76f : 0.42f));
        // x uses sin and y uses -cos because the angle is measured clockwise from 12 o'clock and
        // screen y grows downward.
        g.drawLine (geo.cx + s * inner, geo.cy - c * inner, geo.cx + s * outer, geo.cy - c * outer, i == active ? 2.2f : 1.4f);
    }
}

void KnobComponent::drawFrame (juce::Graphics& g, const Geometry& geo)
{
    const float d = 2.0f * geo.radius;
    // The 0.01 floor keeps the later division by scale finite.
    const float scale = juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const bool dimmed = !isEnabled() || CustomLookAndFeel::flag (*this, "visuallyDisabled");

    bool isContinuousStrip = false;
    const auto strip = currentStrip (isContinuousStrip);

    if (!strip.isValid())
    {
        // No artwork: a plain cap with a pointer, so the control stays usable.
        const auto r = juce::Rectangle<float> (d, d).withCentre ({ geo.cx, geo.cy }).reduced (d * 0.08f);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff5a5d66), r.getX(), r.getY(), juce::Colour (0xff1b1c20), r.getRight(), r.getBottom(), false));
        g.fillEllipse (r);
        if (dimmed)
        {
            g.setColour (juce::Colours::black.withAlpha (0.55f));
            g.fillEllipse (r);
        }
        const float angle = (1.25f + 1.5f * (float) proportion()) * pi;
        g.setColour (juce::Colour (CustomLookAndFeel::textWhite).withAlpha (dimmed ? 0.4f : 0.9f));
        // The pointer runs from 12% to 45% of the cap's width out from the centre, at the same
        // angle mapping as the ticks.
        g.drawLine (geo.cx + std::sin (angle) * r.getWidth() * 0.12f, geo.cy - std::cos (angle) * r.getWidth() * 0.12f, geo.cx + std::sin (angle) * r.getWidth() * 0.45f, geo.cy - std::cos (angle) * r.getWidth() * 0.45f, juce::jmax (1.5f, d * 0.04f));
        return;
    }

    const int frames = juce::jmax (1, strip.getWidth() / strip.getHeight());
    // Rendering at physical size avoids a second resample. Example: d = 72 at scale 2 renders 144
    // pixels, drawn back at 1/scale as 72 logical pixels.
    const int pixels = juce::jmax (1, juce::roundToInt (d * scale));
    juce::AffineTransform transform;
    g.setOpacity (1.0f); // images are drawn at the current colour's opacity (the glow's)

    if (continuous && !isContinuousStrip)
    {
        // A continuous knob without its continuous strip turns one stepped frame.
        const int frame = juce::jlimit (0, frames - 1, fallbackFrame);
        const auto& image = renderedFrame (strip, frame, pixels);
        const float angle = (float) continuousPosition() * fallbackAngleSpan + fallbackAngleOffset;
        // The pixel image is scaled to d logical pixels, moved so its centre sits on the knob's
        // centre, and then rotated about that centre.
        transform = juce::AffineTransform::scale (d / (float) pixels).translated (geo.cx - d * 0.5f, geo.cy - d * 0.5f).rotated (angle, geo.cx, geo.cy);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (image, transform);
    }
    else
    {
        const int frame = frameForCurrentValue (frames, isContinuousStrip);
        const auto& image = renderedFrame (strip, frame, pixels);
        const float size = (float) pixels / scale;
        // No rotation here; the top-left corner is snapped to the physical pixel grid so that
        // consecutive frames line up exactly.
        transform = juce::AffineTransform::scale (1.0f / scale).translated (snapped (geo.cx, size, scale), snapped (geo.cy, size, scale));
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        g.drawImageTransformed (image, transform);
    }

    if (dimmed)
    {
        // Darken only the knob's own pixels.
        juce::Graphics::ScopedSaveState state (g);
        // frameCache still holds the frame just drawn, so using it as a clip mask with the same
        // transform limits the darkening to the knob's opaque pixels.
        g.reduceClipRegion (frameCache, transform);
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.fillRect (juce::Rectangle<float> (d, d).withCentre ({ geo.cx, geo.cy }).expanded (2.0f));
    }
}

void KnobComponent::drawGlow (juce::Graphics& g, float cx, float cy, float d)
{
    if (d <= 0.0f)
        return;
    bool isContinuousStrip = false;
    const auto strip = currentStrip (isContinuousStrip);
    if (!strip.isValid())
        return;

    // The thresholded mask must come from the same strip that drawFrame uses, so that the glow
    // follows the visible knob's shape and frame.
    const auto mask = EmbeddedImages::getThresholded (isContinuousStrip ? continuousStripName() : steppedStripName());
    const int frames = juce::jmax (1, mask.getWidth() / juce::jmax (1, mask.getHeight()));
    const bool rotatedFallback = continuous && !isContinuousStrip;
    const int frame = rotatedFallback ? juce::jlimit (0, frames - 1, fallbackFrame) : frameForCurrentValue (frames, isContinuousStrip);
    const float angle = rotatedFallback ? (float) continuousPosition() * fallbackAngleSpan + fallbackAngleOffset : 0.0f;

    // The mask is rendered once at the largest layer's pixel size; smaller layers scale it down.
    const float scale = juce::jmax (0.01f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const int pixels = juce::jmax (1, juce::roundToInt (d * glowScales[0] * scale));
    const FrameKey key{ frame, pixels, pixels, mask.getPixelData() };
    // This cache is separate from frameCache, so the glow and the knob do not evict each other's
    // frames.
    if (!(key == glowKey) || !glowCache.isValid())
    {
        const int h = mask.getHeight();
        glowCache = EmbeddedImages::resample (mask, { frame * h, 0, h, h }, pixels, pixels);
        glowKey = key;
    }

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    for (size_t i = 0; i < std::size (glowScales); ++i)
    {
        const float size = d * glowScales[i];
        const auto transform = juce::AffineTransform::scale (size / (float) pixels).translated (cx - size * 0.5f, cy - size * 0.5f).rotated (angle, cx, cy);
        g.setColour (juce::Colour (CustomLookAndFeel::accentBlue).withAlpha (glowAlphas[i]));
        // The third argument fills the mask's alpha with the current colour, so each layer is the
        // accent blue at its own alpha.
        g.drawImageTransformed (glowCache, transform, true);
    }
}

void KnobComponent::paintGlow (juce::Graphics& g, juce::Rectangle<float> bounds)
{
    // The centre comes from bounds, but the diameter always comes from this knob's own geometry.
    drawGlow (g, bounds.getCentreX(), bounds.getCentreY(), 2.0f * geometry().radius);
}

//==============================================================================
juce::String KnobComponent::popupText() const
{
    if (popupUsesSliderText)
        return const_cast<KnobComponent*> (this)->getTextFromValue (getValue());
    const double v = getValue();
    // Example: 3.456 becomes "+3.5", -2 becomes "-2.0", and 0 becomes "+0.0".
    return (v >= 0.0 ? "+" : "") + juce::String (v, 1);
}

juce::String KnobComponent::readoutText() const
{
    // The fallback order is readoutTextFunction, then the slider's text, then the announced
    // parameter's text, then empty.
    if (readoutTextFunction)
        if (auto text = readoutTextFunction (getValue()); text.isNotEmpty())
            return text;
    auto& self = const_cast<KnobComponent&> (*this);
    if (auto text = self.getTextFromValue (getValue()); text.isNotEmpty())
        return text;
    return announcedParameter != nullptr ? announcedParameter->getCurrentValueAsText() : juce::String();
}

juce::String KnobComponent::shownText() const
{
    // The popup takes priority while the knob is pressed, or while hovered when showValueOnHover
    // is set. The held read-out is shown only when the owner does not draw it itself.
    if (showValuePopup && (isPressed || (showValueOnHover && isHovered)))
        if (auto text = popupText(); text.isNotEmpty())
            return text;
    if (readoutWhileHeld && !ownerDrawsReadout && isHeld())
        return readoutText();
    return {};
}

bool KnobComponent::popupVisible() const { return shownText().isNotEmpty(); }

juce::Font KnobComponent::popupFont (float radius) const
{
    // Texts with units (the slider's text, or the read-out while held) in the smaller size.
    const bool withUnits = popupUsesSliderText || !(showValuePopup && popupText().isNotEmpty());
    // Example at radius 40: the unit text size 7.2 is clamped up to 9, and the plain number size
    // is 16.8.
    const float f = withUnits ? juce::jlimit (9.0f, 14.0f, 0.18f * radius) : juce::jlimit (11.0f, 26.0f, 0.42f * radius);
    return CustomLookAndFeel::boldFontFor (*this, f);
}

juce::Rectangle<float> KnobComponent::popupBox (const Geometry& geo) const
{
    const auto font = popupFont (geo.radius);
    const float f = font.getHeight();
    // The padding and the box height scale with the font height, so the box grows with the knob.
    const float w = font.getStringWidthFloat (shownText()) + 1.1f * f;
    return juce::Rectangle<float> (w, 1.6f * f).withCentre ({ geo.cx, geo.cy });
}

juce::Rectangle<float> KnobComponent::popupHitBox() const
{
    if (!popupVisible())
        return {};
    // Built from the full bounds rather than geometry(), then clipped to the component, so the
    // click target stays inside the knob even when the box would spill over.
    const auto full = getLocalBounds().toFloat();
    Geometry geo;
    geo.cx = full.getCentreX();
    geo.cy = full.getCentreY();
    geo.radius = 0.48f * juce::jmin (full.getWidth(), full.getHeight());
    return popupBox (geo).getIntersection (full);
}

void KnobComponent::drawValuePopup (juce::Graphics& g, const Geometry& geo)
{
    if (!popupVisible())
        return;
    const auto box = popupBox (geo);
    g.setColour (juce::Colours::black.withAlpha (0.74f));
    g.fillRoundedRectangle (box, 0.3f * box.getHeight());
    g.setColour (juce::Colours::white);
    g.setFont (popupFont (geo.radius));
    g.drawText (shownText(), box, juce::Justification::centred, false);
}

//==============================================================================
template <typename Fn>
void KnobComponent::asUserChange (Fn&& fn)
{
    // The setter restores the previous flag when the scope ends, so nested calls keep it set until
    // the outermost one returns.
    const juce::ScopedValueSetter<bool> scope (applyingUserChange, true);
    fn();
}

void KnobComponent::mouseEnter (const juce::MouseEvent& e)
{
    juce::Slider::mouseEnter (e);
    isHovered = true;
    if (showValueOnHover)
        repaint();
    // The parent is repainted because it may draw this knob's glow or read-out.
    if (auto* parent = getParentComponent())
        parent->repaint();
}

void KnobComponent::mouseExit (const juce::MouseEvent& e)
{
    juce::Slider::mouseExit (e);
    isHovered = false;
    if (showValueOnHover)
        repaint();
    if (auto* parent = getParentComponent())
        parent->repaint();
}

void KnobComponent::mouseDown (const juce::MouseEvent& e)
{
    movedPastThreshold = false;
    // Bypass gestures never reach the slider, so the value and the drag state stay untouched until
    // mouseUp clears the flag.
    rightButtonGesture = e.mods.isPopupMenu() || e.mods.isCtrlDown();
    if (rightButtonGesture)
    {
        // Right-click and Ctrl+click belong to the owner (bypass); the value is never touched.
        if (onRightClick)
            onRightClick (e);
        return;
    }

    // Wrapped so that a value change made by the base class is not treated as an outside change
    // and reverted.
    asUserChange ([&] { juce::Slider::mouseDown (e); });
    dragInProgress = true;
    lastUserValue = getValue();
    isPressed = true;
    dragAnchor = lastDragPosition = e.position;
    // Drags are measured from this anchor in proportion space, so the skew is respected and the
    // start point is not snapped.
    dragAnchorProportion = valueToProportionOfLength (getValue());
    dragFine = e.mods.isShiftDown() && fineAdjustable();
    repaintReadout();
}

void KnobComponent::repaintReadout()
{
    if (showValuePopup || readoutWhileHeld)
        repaint();
    if (ownerDrawsReadout)
        if (auto* parent = getParentComponent())
            parent->repaint();
}

void KnobComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (rightButtonGesture)
        return;
    // More than 3 pixels of travel marks the gesture as a drag, which later stops a double-click
    // from resetting the value.
    if (e.getDistanceFromDragStart() > 3)
        movedPastThreshold = true;
    if (!isEnabled() || getMaximum() <= getMinimum())
        return;

    // The framework's drag for this style (right and up raise the value, the whole travel over
    // the drag sensitivity in pixels, from where the drag started), a tenth as fast with Shift
    // on a continuous knob. When Shift is pressed or released the drag starts again from where
    // the knob is, so it never jumps.
    const bool fine = e.mods.isShiftDown() && fineAdjustable();
    if (fine != dragFine)
    {
        // The move since the last event counts at the new speed.
        dragFine = fine;
        dragAnchor = lastDragPosition;
        dragAnchorProportion = valueToProportionOfLength (getValue());
    }
    lastDragPosition = e.position;
    // Example with a drag sensitivity of 250: moving 50 right and 25 up gives 75 pixels and adds
    // 0.3 to the anchor proportion, or 0.3 * fineFactor with Shift held.
    const double pixels = (e.position.x - dragAnchor.x) + (dragAnchor.y - e.position.y);
    const double proportion = juce::jlimit (0.0, 1.0, dragAnchorProportion + pixels / juce::jmax (1, getMouseDragSensitivity()) * (fine ? fineFactor : 1.0));
    // With detents, snapValue moves the target to the nearest detent; without them, the target is
    // used unchanged.
    const double target = snapValue (proportionOfLengthToValue (proportion), juce::Slider::absoluteDrag);
    asUserChange ([&] { setValue (target, juce::sendNotificationSync); });
    // valueChanged reverts outside changes to this value for as long as the drag lasts.
    lastUserValue = getValue();
}

void KnobComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (!isEnabled() || !isScrollWheelEnabled() || getMaximum() <= getMinimum() || e.mods.isAnyMouseButtonDown())
    {
        // The event is handed to Component so that an enclosing viewport can still scroll.
        juce::Component::mouseWheelMove (e, wheel);
        return;
    }
    // Some systems deliver the same wheel event twice.
    if (e.eventTime == lastWheelTime)
        return;
    lastWheelTime = e.eventTime;
    // Horizontal scrolling counts only when it dominates, negated so that scrolling left raises
    // the value; reversed wheels are flipped back.
    float amount = (std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY) * (wheel.isReversed ? -1.0f : 1.0f);
    if (amount == 0.0f)
        return;

    if (!fineAdjustable())
    {
        // One detent per notch: a wheel sends one event per notch; smooth scrolling (a trackpad)
        // is summed until it has moved as far as a notch of a wheel does (JUCE: 50/256).
        if (wheel.isSmooth)
        {
            wheelSum += amount;
            // 50/256 is about 0.195; smaller smooth deltas accumulate here across events.
            if (std::abs (wheelSum) < 50.0f / 256.0f)
                return;
            amount = wheelSum;
            wheelSum = 0.0f;
        }
        // A stepped knob moves one detent per notch, whatever the notch's size.
        changeAsGesture (keyboardStep (amount > 0.0f ? 1 : -1));
        return;
    }
    // Example: deltaY = 0.2 moves 0.03 of the travel, or 0.03 * fineFactor with Shift held.
    const double step = amount * 0.15 * (e.mods.isShiftDown() ? fineFactor : 1.0);
    const double proportion = juce::jlimit (0.0, 1.0, valueToProportionOfLength (getValue()) + step);
    changeAsGesture (proportionOfLengthToValue (proportion));
}

void KnobComponent::mouseUp (const juce::MouseEvent& e)
{
    if (rightButtonGesture)
    {
        rightButtonGesture = false;
        return;
    }
    // Read by the next mouseDoubleClick, which comes after this mouseUp.
    lastGestureWasDrag = movedPastThreshold;
    asUserChange ([&] { juce::Slider::mouseUp (e); });
    dragInProgress = false;
    isPressed = false;
    repaintReadout();
}

void KnobComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (popupHitBox().contains (e.position))
    {
        // The event time is handed on so the dismisser ignores the click that opened the editor.
        openValueEditor (e.eventTime);
        return;
    }
    if (lastGestureWasDrag)
        return;
    asUserChange ([&] { juce::Slider::mouseDoubleClick (e); });
    lastUserValue = getValue();
}

bool KnobComponent::hitTest (int x, int y)
{
    if (CustomLookAndFeel::flag (*this, "concentricHit"))
    {
        // Example: on a 100 x 80 frequency knob the limit is 0.55 * 40 = 22 pixels from the
        // centre; other types get 32.
        const float limit = (knobType == frequencyType ? 0.55f : 0.8f) * (float) juce::jmin (getWidth(), getHeight()) * 0.5f;
        const juce::Point<float> centre ((float) getWidth() * 0.5f, (float) getHeight() * 0.5f);
        return centre.getDistanceFrom ({ (float) x, (float) y }) <= limit;
    }
    return juce::Slider::hitTest (x, y);
}

void KnobComponent::valueChanged()
{
    // While the user holds the knob, changes from elsewhere (host automation, the attachment)
    // are put back to the user's value.
    if (dragInProgress && !applyingUserChange && !revertingExternalChange && !sameValue (getValue(), lastUserValue))
    {
        // The guard keeps the revert itself from being taken for another outside change.
        const juce::ScopedValueSetter<bool> scope (revertingExternalChange, true);
        setValue (lastUserValue, juce::dontSendNotification);
    }
}

double KnobComponent::snapValue (double attemptedValue, DragMode)
{
    if (detents.empty())
        return attemptedValue;
    double best = detents.front();
    // The strict comparison keeps the earlier detent when two are equally near. The drag mode is
    // ignored.
    for (const double d : detents)
        if (std::abs (d - attemptedValue) < std::abs (best - attemptedValue))
            best = d;
    return best;
}

double KnobComponent::keyboardStep (int direction) const
{
    const double v = getValue();
    if (!continuous && !detents.empty())
    {
        // The nearest detent beyond the current value in the direction of the key.
        double best = v;
        for (const double d : detents)
            if ((direction > 0 && d > v + 1.0e-9 && (best == v || d < best)) || (direction < 0 && d < v - 1.0e-9 && (best == v || d > best)))
                best = d;
        return best;
    }
    const double range = getMaximum() - getMinimum();
    const double interval = getInterval() > 0.0 ? getInterval() : 0.0;
    // Example: a range of 0 to 24 with interval 0.1 gives a step of 0.24.
    const double step = juce::jmax (interval, range / 100.0);
    return juce::jlimit (getMinimum(), getMaximum(), v + direction * step);
}

bool KnobComponent::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    int direction = 0;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        direction = 1;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        direction = -1;
    if (direction == 0 || !isEnabled())
        return false;
    changeAsGesture (keyboardStep (direction));
    return true;
}

void KnobComponent::changeAsGesture (double target)
{
    // Skipping equal targets avoids recording an empty gesture.
    if (sameValue (target, getValue()))
        return;
    // The drag notification brackets the change in a gesture on the attached parameter.
    const juce::Slider::ScopedDragNotification gesture (*this);
    setValue (target, juce::sendNotificationSync);
}

void KnobComponent::announceAs (juce::RangedAudioParameter* parameter)
{
    announcedParameter = parameter;
    if (parameter != nullptr)
        setTitle (parameter->getName (64));
    if (auto* handler = getAccessibilityHandler())
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
}

juce::String KnobComponent::accessibleValueText() const
{
    if (announcedParameter != nullptr)
        return announcedParameter->getCurrentValueAsText();
    // JUCE's text accessor is not const.
    auto& self = const_cast<KnobComponent&> (*this);
    return self.getTextFromValue (getValue());
}

void KnobComponent::focusGained (FocusChangeType)
{
    if (onFocusChange)
        onFocusChange();
    repaint();
}

void KnobComponent::focusLost (FocusChangeType)
{
    if (onFocusChange)
        onFocusChange();
    repaint();
}

std::unique_ptr<juce::AccessibilityHandler> KnobComponent::createAccessibilityHandler()
{
    // JUCE's own slider handler reads the slider's text, which stepped frequency knobs leave
    // empty; this one reads the parameter's text and moves stepped knobs from detent to detent.
    struct Value : juce::AccessibilityValueInterface
    {
        explicit Value (KnobComponent& k)
            : knob (k)
        {
        }
        bool isReadOnly() const override { return !knob.isEnabled(); }
        double getCurrentValue() const override { return knob.getValue(); }
        void setValue (double v) override
        {
            const double current = knob.getValue();
            double target = juce::jlimit (knob.getMinimum(), knob.getMaximum(), v);
            if (!knob.continuous && !knob.detents.empty())
            {
                target = knob.snapValue (target, juce::Slider::notDragging);
                // When snapping lands back on the current value even though a different value was
                // asked for, the knob moves one detent toward the request, so small accessibility
                // increments still move a stepped knob.
                if (sameValue (target, current) && !sameValue (v, current))
                    target = knob.keyboardStep (v > current ? 1 : -1);
            }
            knob.changeAsGesture (target);
        }
        juce::String getCurrentValueAsString() const override { return knob.accessibleValueText(); }
        void setValueAsString (const juce::String& text) override { setValue (knob.getValueFromText (text)); }
        juce::AccessibilityValueInterface::AccessibleValueRange getRange() const override
        {
            // At the top of the travel, keyboardStep returns the current value, so the step is 0
            // and range/100 is reported instead.
            const double step = knob.keyboardStep (1) - knob.getValue();
            return { { knob.getMinimum(), knob.getMaximum() }, step > 0.0 ? step : (knob.getMaximum() - knob.getMinimum()) / 100.0 };
        }
        KnobComponent& knob;
    };
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::slider, juce::AccessibilityActions(), juce::AccessibilityHandler::Interfaces{ std::make_unique<Value> (*this) });
}

void KnobComponent::setTickCount (int count)
{
    tickCount = count;
    repaint();
}

//==============================================================================
void KnobComponent::openValueEditor (juce::Time openingMouseDownTime)
{
    // Any open editor is closed first, so at most one editor and one dismisser exist.
    closeValueEditor();

    auto box = popupHitBox();
    if (box.isEmpty())
    {
        const auto geo = geometry();
        box = popupBox (geo).getIntersection (getLocalBounds().toFloat());
    }

    valueEditor = std::make_unique<juce::TextEditor>();
    // commitValueEditor compares against this generation and drops the typed value if the presets
    // changed in between.
    typedGeneration = settingsGenerationOf (*this);
    auto& ed = *valueEditor;
    ed.setJustification (juce::Justification::centred);
    ed.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff0a0a0a));
    ed.setColour (juce::TextEditor::textColourId, juce::Colour (CustomLookAndFeel::textWhite));
    ed.setColour (juce::TextEditor::outlineColourId, juce::Colour (CustomLookAndFeel::accentBlue));
    ed.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (CustomLookAndFeel::accentBlue));
    ed.setFont (popupFont (geometry().radius));
    // Only digits, '.', '+' and '-' are kept, so units are not sent back through getValueFromText.
    ed.setText (getTextFromValue (getValue()).retainCharacters ("0123456789.+-"), false);
    addAndMakeVisible (ed);
    ed.setBounds (box.getSmallestIntegerContainer());
    ed.selectAll();

    // The text editor's callbacks run inside its own code: close it from the message loop.
    juce::Component::SafePointer<KnobComponent> safe (this);
    auto later = [safe] (bool commit) {
        // SafePointer lets the queued call do nothing if the knob has been deleted by the time it
        // runs.
        juce::MessageManager::callAsync ([safe, commit] {
            if (safe != nullptr)
            {
                if (commit)
                    safe->commitValueEditor();
                else
                    safe->cancelValueEditor();
            }
        });
    };
    ed.onReturnKey = [later] { later (true); };
    ed.onEscapeKey = [later] { later (false); };
    // Losing focus commits, just as Return does.
    ed.onFocusLost = [later] { later (true); };

    dismisser = std::make_unique<ValueEditorDismisser> (
        ed, [later] { later (true); }, openingMouseDownTime);

    if (ed.isShowing())
        ed.grabKeyboardFocus();
}

void KnobComponent::closeValueEditor()
{
    // The dismisser goes first, so its listener is removed before the editor it watches is
    // destroyed.
    dismisser.reset();
    valueEditor.reset();
}

void KnobComponent::settleValueEditor (bool commit)
{
    // Settles at once, unlike the editor's own callbacks, which wait for the message loop.
    if (commit)
        commitValueEditor();
    else
        cancelValueEditor();
}

void KnobComponent::commitValueEditor()
{
    if (valueEditor == nullptr)
        return;
    if (settingsGenerationOf (*this) != typedGeneration)
    {
        cancelValueEditor();
        return;
    }
    // The text and the focus state are read before closeValueEditor destroys the editor.
    const auto text = valueEditor->getText();
    const bool typedWithFocus = valueEditor->hasKeyboardFocus (true);
    closeValueEditor();
    if (const auto number = typedNumber (text))
        changeAsUndoStep (getValueFromText (*number));
    lastUserValue = getValue();
    // Committed with Return: the keys (undo, arrows) go on working on the knob.
    if (typedWithFocus && isShowing())
        grabKeyboardFocus();
    repaint();
}

void KnobComponent::changeAsUndoStep (double target)
{
    // An undo step of its own, whatever was edited just before or after.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    asUserChange ([&] { changeAsGesture (target); });
    lastUserValue = getValue();
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
}

void KnobComponent::cancelValueEditor()
{
    closeValueEditor();
    repaint();
}

//==============================================================================
ValueEditorDismisser::ValueEditorDismisser (juce::Component& editorToWatch, std::function<void()> onOutsideClick, juce::Time openingMouseDownTime)
    : editor (&editorToWatch)
    , callback (std::move (onOutsideClick))
    , openedBy (openingMouseDownTime)
{
    // Paired with removeGlobalMouseListener in the destructor.
    juce::Desktop::getInstance().addGlobalMouseListener (this);
}

uint32_t settingsGenerationOf (const juce::Component& c)
{
    // Returns 0 when the component is not inside the editor of an OxladeEQProcessor.
    if (auto* editor = c.findParentComponentOfClass<juce::AudioProcessorEditor>())
        if (auto* p = dynamic_cast<OxladeEQProcessor*> (editor->getAudioProcessor()))
            return p->presetGeneration.load();
    return 0;
}

ValueEditorDismisser::~ValueEditorDismisser() { juce::Desktop::getInstance().removeGlobalMouseListener (this); }

void ValueEditorDismisser::mouseDown (const juce::MouseEvent& e)
{
    // The mouse-down that opened the editor has the same timestamp and is ignored.
    if (e.eventTime == openedBy)
        return;
    // Clicks on the editor or on its children leave it open.
    if (editor != nullptr && (e.eventComponent == editor.getComponent() || editor->isParentOf (e.eventComponent)))
        return;
    if (callback)
        callback();
}
} // namespace oxlade
