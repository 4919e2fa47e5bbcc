/*
 * Builds the editor's bottom strip: a home button that opens a page in the default browser, a
 * three-segment display-scale toggle, an FFT on/off button, two cycle buttons for FFT size and
 * slope correction, an optional drag control for the lecfFreq parameter, and two meters (gain
 * reduction and CPU), each drawn as a bar with a caption and a value label. Most user actions
 * leave through the owner's callbacks (onDbScale, onFftToggle, onFftOrder, onOctCorr), while
 * setDisplayState, setCpu and setGr push state in without firing them. The LECF right-click is the
 * exception: it flips the processor's bypass flag itself as an undo step. Every position comes
 * from the strip's width measured against a 1140-unit design width, so the bars painted by paint
 * line up with the labels placed by resized.
 */
#include "editor/BottomBar.h"

#include "editor/CustomLookAndFeel.h"
#include "editor/ParameterEdits.h"

namespace oxlade
{
namespace
{
    // The product's page, opened by the home button.
    constexpr const char* productPage = "https://harlund.audio/oxlade";

    // Indexed by fftSizeIndex and octCorrIndex, which the setters always clamp to 0..2; the same
    // text is shown on the button and set as its accessible description.
    const char* const sizeTexts[3] = { "2048", "4096", "8192" };
    const char* const corrTexts[3] = { "Off", "+3dB", "+4.5dB" };

    // An out-of-range index is clamped rather than rejected, so 5 picks the last colour and -1 the
    // first.
    juce::Colour sizeColour (int i)
    {
        const juce::Colour c[] = { juce::Colour (0xff4caf50), juce::Colour (0xff2f9fe0), juce::Colour (0xffe53935) };
        return c[juce::jlimit (0, 2, i)];
    }

    juce::Colour corrColour (int i)
    {
        const juce::Colour c[] = { juce::Colours::white.withAlpha (0.5f), juce::Colour (0xff2f9fe0), juce::Colour (0xffe53935) };
        return c[juce::jlimit (0, 2, i)];
    }

    // Shared styling for the three display buttons: CustomLookAndFeel::fontHeightFor takes
    // "fontHeightOverride" as the base height before scaling, and "slideToggleButton" selects the
    // slide style in its drawButtonBackground.
    void displayButton (juce::TextButton& b)
    {
        b.getProperties().set ("fontHeightOverride", 14);
        b.getProperties().set ("slideToggleButton", true);
        b.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0d0d0d));
        b.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff4fc3f7));
        b.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff4fc3f7));
    }
} // namespace

BottomBar::BottomBar (OxladeEQProcessor& p)
    : processor (p)
{
    // paint fills the whole bounds, so the framework need not paint whatever lies behind the
    // strip.
    setOpaque (true);

    homeButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1e1e1e));
    homeButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff0f0f0));
    homeButton.setTitle ("Product page");
    homeButton.onClick = [] { juce::URL (productPage).launchInDefaultBrowser(); };
    addAndMakeVisible (homeButton);

    dbScaleToggle.setSegmentCount (3);
    dbScaleToggle.labels = { "3dB", "6dB", "12dB", {} };
    dbScaleToggle.segmentColours = { juce::Colour (0xff4caf50), juce::Colour (0xfffdd835), juce::Colour (0xffe53935), juce::Colour (0xfffdd835) };
    dbScaleToggle.textColour = juce::Colour (0xfff0f0f0);
    // Starts on segment 2 (12 dB), the same segment setDisplayState falls back to for any scale
    // above 6.
    dbScaleToggle.snapTo (2);
    dbScaleToggle.setTitle ("Display scale");
    // The index is clamped twice: to the toggle's segments before moving it, and to 0..2 for the
    // scale table, so a click on segment 1 moves the toggle there and reports 6. The toggle only
    // moves when the target changes, but onDbScale fires on every click.
    dbScaleToggle.onSegmentClicked = [this] (int i) {
        const int target = juce::jlimit (0, dbScaleToggle.segmentCount - 1, i);
        if (target != dbScaleToggle.targetIndex)
            dbScaleToggle.setTarget (target);
        static const int scales[] = { 3, 6, 12 };
        if (onDbScale)
            onDbScale (scales[juce::jlimit (0, 2, i)]);
    };
    addAndMakeVisible (dbScaleToggle);

    displayButton (fftButton);
    fftButton.setClickingTogglesState (true);
    fftButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff0f0f0).withAlpha (0.5f));
    // Set without notification so the owner's callback does not fire during construction.
    fftButton.setToggleState (true, juce::dontSendNotification);
    fftButton.setTitle ("FFT");
    // Clicking already toggled the state before onClick runs, so the owner receives the new state.
    fftButton.onClick = [this] {
        if (onFftToggle)
            onFftToggle (fftButton.getToggleState());
    };
    addAndMakeVisible (fftButton);

    for (auto* b : { &fftSizeButton, &octCorrButton })
    {
        displayButton (*b);
        addAndMakeVisible (*b);
    }
    fftSizeButton.setTitle ("FFT size");
    octCorrButton.setTitle ("Octave slope correction");
    // The middle entries ("4096", "+3dB") are shown until the owner calls setDisplayState.
    setFftSizeIndex (1);
    setOctCorrIndex (1);
    // Adding 3 before the modulo keeps a backward step non-negative: from index 0 with d = -1, (0
    // - 1 + 3) % 3 = 2. The owner then gets the fftOrders entry for the new index.
    fftSizeButton.onCycle = [this] (int d) {
        setFftSizeIndex ((fftSizeIndex + d + 3) % 3);
        if (onFftOrder)
            onFftOrder (fftOrders[fftSizeIndex]);
    };
    octCorrButton.onCycle = [this] (int d) {
        setOctCorrIndex ((octCorrIndex + d + 3) % 3);
        if (onOctCorr)
            onOctCorr (octSlopes[octCorrIndex]);
    };

    cpuCaption.setText ("CPU", juce::dontSendNotification);
    cpuValue.setText ("0.0%", juce::dontSendNotification);
    grCaption.setText ("GR", juce::dontSendNotification);
    grValue.setText ("0.0 dB", juce::dontSendNotification);
    for (auto* l : { &cpuCaption, &cpuValue, &grCaption, &grValue })
    {
        l->getProperties().set ("fontHeightOverride", 14);
        l->setColour (juce::Label::textColourId, juce::Colour (0xfff0f0f0));
        l->setJustificationType (juce::Justification::centredRight);
        addAndMakeVisible (*l);
    }

    // The control exists only when the parameter is found, which is why every later use of
    // lecfDrag checks it for null first.
    if (auto* lecf = processor.parameters.getParameter (ParamID::lecfFreq))
    {
        lecfDrag = std::make_unique<DragValue> (*lecf, "LECF", juce::Colour (0xff4caf50), 1);
        addAndMakeVisible (*lecfDrag);
        lecfDrag->onRightClick = [this] (const juce::MouseEvent&) {
            // The flip runs inside performAsUndoStep so it can be undone; the control's look is
            // refreshed right after, since the bypass flag decides whether it stays enabled.
            performAsUndoStep (processor, [this] { processor.lecfBypassed.exchange (!processor.lecfBypassed.load()); });
            refreshLecfState();
            processor.noteStateEdited();
        };
        refreshLecfState();
    }
}

BottomBar::~BottomBar() = default;

// Keyboard focus runs from left to right through the controls, with the LECF control last when it
// exists; the meter labels are not in the order.
std::vector<juce::Component*> BottomBar::focusOrder()
{
    std::vector<juce::Component*> order{ &homeButton, &dbScaleToggle, &fftButton, &fftSizeButton, &octCorrButton };
    if (lecfDrag != nullptr)
        order.push_back (lecfDrag.get());
    return order;
}

// Text, colour and accessible description are updated together so a screen reader hears the size
// that is shown.
void BottomBar::setFftSizeIndex (int i)
{
    fftSizeIndex = juce::jlimit (0, 2, i);
    fftSizeButton.setButtonText (sizeTexts[fftSizeIndex]);
    fftSizeButton.setColour (juce::TextButton::textColourOffId, sizeColour (fftSizeIndex));
    fftSizeButton.setDescription (sizeTexts[fftSizeIndex]);
}

void BottomBar::setOctCorrIndex (int i)
{
    octCorrIndex = juce::jlimit (0, 2, i);
    octCorrButton.setButtonText (corrTexts[octCorrIndex]);
    octCorrButton.setColour (juce::TextButton::textColourOffId, corrColour (octCorrIndex));
    octCorrButton.setDescription (corrTexts[octCorrIndex]);
}

// State pushed in from outside, with no callback fired. The dB scale maps to the first segment
// whose scale is at least the request: 5 gives segment 1 (6 dB), 12 gives segment 2, and anything
// above 12 keeps the default 2.
void BottomBar::setDisplayState (bool fftOn, int sizeIndex, int correctionIndex, int dbScale)
{
    fftButton.setToggleState (fftOn, juce::dontSendNotification);
    setFftSizeIndex (sizeIndex);
    setOctCorrIndex (correctionIndex);
    int segment = 2;
    static const int scales[] = { 3, 6, 12 };
    for (int i = 0; i < 3; ++i)
        if (scales[i] >= dbScale)
        {
            segment = i;
            break;
        }
    // Guards against a toggle that has fewer than three segments.
    segment = juce::jmin (segment, dbScaleToggle.segmentCount - 1);
    if (segment != dbScaleToggle.targetIndex)
        dbScaleToggle.snapTo (segment);
}

juce::Colour BottomBar::meterColour (float level)
{
    const float d = juce::jlimit (0.0f, 1.0f, level) * 36.0f - 36.0f;
    juce::Colour a, b;
    float t;
    if (d < -12.0f)
    {
        a = juce::Colour (0xff4fc3f7);
        b = juce::Colour (0xfffdd835);
        t = (d + 36.0f) / 24.0f;
    }
    else if (d < -6.0f)
    {
        a = juce::Colour (0xfffdd835);
        b = juce::Colour (0xffe53935);
        t = (d + 12.0f) / 6.0f;
    }
    else
    {
        a = juce::Colour (0xffe53935);
        b = juce::Colour (0xffff4444);
        t = (d + 6.0f) / 6.0f;
    }
    // The 2.5 exponent keeps the colour close to the band's first colour for most of the band,
    // turning late.
    return a.interpolatedWith (b, std::pow (juce::jlimit (0.0f, 1.0f, t), 2.5f));
}

// Converts design units to pixels: at a 570-pixel width, anchor (894) = 447.
int BottomBar::anchor (double units) const { return juce::roundToInt (units * getWidth() / 1140.0); }

// The bar sits one padding plus one row offset below the top, 6 units wide, as tall as the 28-unit
// control row less a 2-unit pad at each end, so it matches the padded controls that resized
// places.
juce::Rectangle<int> BottomBar::barRect (int x) const
{
    const int top = anchor (2) + anchor (6);
    return { x, top, anchor (6), anchor (28) - 2 * anchor (2) };
}

void BottomBar::setCpu (float percent)
{
    const auto text = juce::String (percent, 1) + "%";
    const int key = juce::roundToInt (juce::jlimit (0.0f, 1.0f, percent / 100.0f) * 1000.0f);
    if (key == cpuKey && text == cpuText)
        return;
    cpuKey = key;
    cpuText = text;
    cpuShown = percent;
    cpuValue.setText (text, juce::dontSendNotification);
    cpuValue.setColour (juce::Label::textColourId, meterColour (percent / 100.0f));
    repaint (barRect (anchor (1016)).expanded (1));
}

void BottomBar::setGr (float level, float db)
{
    // Below 0.05 dB the text reads a fixed "0.0 dB" in dimmed white, so tiny reductions show as
    // none, while the bar still follows level.
    const bool active = db >= 0.05f;
    const auto text = active ? juce::String (db, 1) + " dB" : juce::String ("0.0 dB");
    const int key = juce::roundToInt (juce::jlimit (0.0f, 1.0f, level) * 1000.0f);
    if (key == grKey && text == grText)
        return;
    grKey = key;
    grText = text;
    grLevel = level;
    grValue.setText (text, juce::dontSendNotification);
    grValue.setColour (juce::Label::textColourId, active ? meterColour (level) : juce::Colour (0xfff0f0f0).withAlpha (0.5f));
    repaint (barRect (anchor (894)).expanded (1));
}

// Three cases: not bypassed gives an enabled, normal control; bypassed with edit-while-bypassed
// gives an enabled control flagged "visuallyDisabled" for the look; bypassed alone disables it.
void BottomBar::refreshLecfState()
{
    if (lecfDrag == nullptr)
        return;
    const bool bypassed = processor.lecfBypassed.load(), edit = processor.ui.editWhileBypassed.load();
    if (!bypassed || edit)
    {
        lecfDrag->setEnabled (true);
        lecfDrag->getProperties().set ("visuallyDisabled", bypassed && edit);
    }
    else
    {
        lecfDrag->setEnabled (false);
        lecfDrag->getProperties().set ("visuallyDisabled", false);
    }
    lecfDrag->repaint();
}

// Each meter's caption and value label share one key, so hovering either one shows the same help.
void BottomBar::registerHelp (const HelpTexts::Sink& sink)
{
    HelpTexts::registerControl (sink, homeButton, "home");
    if (lecfDrag != nullptr)
        HelpTexts::registerControl (sink, *lecfDrag, "lecf");
    HelpTexts::registerControl (sink, fftButton, "fftToggle");
    HelpTexts::registerControl (sink, fftSizeButton, "fftSize");
    HelpTexts::registerControl (sink, octCorrButton, "octCorr");
    HelpTexts::registerControl (sink, cpuCaption, "cpuMeter");
    HelpTexts::registerControl (sink, cpuValue, "cpuMeter");
    HelpTexts::registerControl (sink, grCaption, "grMeter");
    HelpTexts::registerControl (sink, grValue, "grMeter");
    HelpTexts::registerControl (sink, dbScaleToggle, "fftScale");
}

// The layout works leftward from the two meter anchors, G (gain reduction) and C (CPU). D, the
// LECF control's left edge, sits 15 units of gap, its own 88 units and the GR labels' 4 + 24 + 50
// units left of G; L, F and B each step one control width further left. Each term is rounded
// separately, as anchor does, so the bars and labels line up.
void BottomBar::resized()
{
    const double s = getWidth() / 1140.0;
    auto r = [s] (double v) { return juce::roundToInt (v * s); };
    const int p = r (2), y = r (6), h = r (28);
    const int G = r (894), C = r (1016);
    const int D = G - r (15) - r (88) - r (4) - r (24) - r (50);
    const int L = D - r (56) - r (15);
    const int F = L - r (56);
    const int B = F - r (44);

    homeButton.setBounds (r (2) + r (8), y, r (30) - 2 * p, h);
    dbScaleToggle.setBounds (p + B - r (140) - r (8), y, r (140) - 2 * p, h);
    fftButton.setBounds (p + B, y, r (44) - 2 * p, h);
    fftSizeButton.setBounds (p + F, y, r (56) - 2 * p, h);
    octCorrButton.setBounds (p + L, y, r (56) - 2 * p, h);
    if (lecfDrag != nullptr)
        lecfDrag->setBounds (p + D, y, r (88) - 2 * p, h);
    grCaption.setBounds (G - r (50) - r (24) - r (4), y, r (24), h);
    grValue.setBounds (G - r (4) - r (50), y, r (50), h);
    cpuCaption.setBounds (C - r (52) - r (36) - r (4), y, r (36), h);
    cpuValue.setBounds (C - r (52) - r (4), y, r (52), h);

    juce::Typeface::Ptr face;
    if (auto* lf = dynamic_cast<CustomLookAndFeel*> (&getLookAndFeel()))
        face = lf->regularTypeface;
    // 14 design units clamped to 9..20, the same range as fontHeightFor: at a 1140-pixel width
    // this gives 14, and at 570 pixels it gives 9. The typeface stays null when the look is not a
    // CustomLookAndFeel.
    const float fh = juce::jlimit (9.0f, 20.0f, (float) (14.0 * s));
    dbScaleToggle.typeface = face;
    dbScaleToggle.fontHeight = fh;
    if (lecfDrag != nullptr)
    {
        lecfDrag->typeface = face;
        lecfDrag->fontHeight = fh;
    }
}

void BottomBar::paint (juce::Graphics& g)
{
    // Fills everything, which setOpaque relies on, then draws a one-pixel line along the top edge.
    g.fillAll (juce::Colour (0xff0d0d0d));
    g.setColour (juce::Colour (0xff2f9fe0).withAlpha (0.7f));
    g.fillRect (0, 0, getWidth(), 1);

    // Each bar draws a faint track, then fills from the bottom by level times height; a fill of
    // half a pixel or less is skipped, so on a 24-pixel bar a level of 0.01 (0.24 px) draws
    // nothing.
    auto bar = [&] (int x, float level) {
        const auto rect = barRect (x).toFloat();
        g.setColour (juce::Colours::white.withAlpha ((juce::uint8) 0x20));
        g.fillRoundedRectangle (rect, 2.0f);
        const float fill = juce::jlimit (0.0f, 1.0f, level) * rect.getHeight();
        if (fill > 0.5f)
        {
            g.setColour (meterColour (level));
            g.fillRoundedRectangle (rect.withTop (rect.getBottom() - fill), 2.0f);
        }
    };
    bar (anchor (894), grLevel);
    bar (anchor (1016), cpuShown / 100.0f);
}

// Drawn over the children so the outline sits on top of the home button: a triangle roof and a
// rectangle body, sized at 52 % of the button height, clamped to 10..18 px.
void BottomBar::paintOverChildren (juce::Graphics& g)
{
    const auto b = homeButton.getBounds().toFloat();
    const float f = juce::jlimit (10.0f, 18.0f, 0.52f * b.getHeight());
    const float top = b.getY() + b.getHeight() / 2 - f / 2, a = b.getX() + b.getWidth() / 2 - f / 2, e = top + 0.45f * f;
    juce::Path path;
    path.startNewSubPath (b.getX() + b.getWidth() / 2, top + 0.1f * f);
    path.lineTo (a + f - 0.2f * f, e);
    path.lineTo (a + 0.2f * f, e);
    path.closeSubPath();
    path.addRectangle (juce::Rectangle<float>::leftTopRightBottom (a + 0.28f * f, e, a + f - 0.28f * f, top + 0.9f * f));
    g.setColour (juce::Colour (0xfff0f0f0));
    g.strokePath (path, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
} // namespace oxlade
