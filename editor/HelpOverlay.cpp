#include "editor/HelpOverlay.h"

#include "editor/EditorLayout.h"
#include "editor/HelpTexts.h"

#include <algorithm>

namespace oxlade
{
namespace
{
    constexpr int helpDelayTicks = 15;
    constexpr float helpAlphaStep = 0.15f;
    /** Space between the box's edges and its text. */
    constexpr int helpMargin = 8;
    /** The box takes at most this share of the window; longer texts get a smaller font. */
    constexpr float helpMaxShare = 0.45f;

    /** Appends help text so that a line may break between its pieces (see splitForLineBreaks).
        Runs of the same font and colour are merged into one, which would take the break points
        away again, so neighbouring pieces differ by one step of blue: too little to see. */
    void appendBreakable (juce::AttributedString& attributed, const juce::String& text, const juce::Font& font, juce::Colour colour)
    {
        const juce::Colour neighbour (colour.getRed(), colour.getGreen(), (juce::uint8) (colour.getBlue() > 0 ? colour.getBlue() - 1 : 1), colour.getAlpha());
        bool odd = false;
        for (const auto& piece : HelpOverlay::splitForLineBreaks (text))
        {
            attributed.append (piece, font, odd ? neighbour : colour);
            odd = !odd;
        }
    }
} // namespace

HelpOverlay::HelpOverlay (juce::Component& hostWindow, const CustomLookAndFeel& laf)
    : mouseScreenPosition ([] { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt(); })
    , repaintArea ([&hostWindow] (juce::Rectangle<int> area) { hostWindow.repaint (area); })
    , host (hostWindow)
    , lookAndFeel (laf)
{
}

void HelpOverlay::setText (juce::Component& component, const juce::String& combinedText) { helpTexts[&component] = combinedText; }

void HelpOverlay::setActive (bool on)
{
    helpMode = on;
    if (!on)
    {
        hovered = nullptr;
        if (alpha > 0.0f)
            repaintBox();
        alpha = 0.0f;
    }
}

void HelpOverlay::setJapanese (bool japanese)
{
    languageJa = japanese;
    if (alpha > 0.0f)
        repaintBox();
}

void HelpOverlay::mouseMovedOver (juce::Component* component)
{
    // A part of a control (the preset selector's name area, a knob's value field) has its
    // control's text.
    while (component != nullptr && component != &host && helpTexts.count (component) == 0)
        component = component->getParentComponent();
    if (component == &host)
        component = nullptr;
    if (!helpMode || component == hovered)
        return;
    hoverTicks = 0;
    hovered = component;
    // A visible overlay shows the new control's text (or hides) at once: the whole box is
    // repainted, not only what the fade touches.
    if (alpha > 0.0f)
        repaintBox();
}

void HelpOverlay::tick()
{
    if (!helpMode)
        return;

    if (!host.getScreenBounds().contains (mouseScreenPosition()))
    {
        hovered = nullptr;
        hoverTicks = 0;
    }

    const float before = alpha;
    if (hovered != nullptr && helpTexts.count (hovered) > 0)
    {
        if (hoverTicks < helpDelayTicks)
            ++hoverTicks;
        else if (alpha < 1.0f)
            alpha = juce::jmin (1.0f, alpha + helpAlphaStep);
    }
    else if (alpha > 0.0f)
    {
        alpha = juce::jmax (0.0f, alpha - helpAlphaStep);
        if (alpha <= 0.0f)
            hoverTicks = 0;
    }

    if (alpha != before)
        repaintBox();
}

void HelpOverlay::repaintBox()
{
    // The box drawn last and the one the next paint draws: a box that grows with its text or moves
    // to the other edge leaves nothing of the earlier text behind.
    if (!paintedBox.isEmpty())
        repaintArea (paintedBox);
    if (hovered != nullptr && helpTexts.count (hovered) > 0)
        repaintArea (currentLayout().box);
}

const HelpOverlay::Layout& HelpOverlay::currentLayout()
{
    if (layout == nullptr || layout->component != hovered || layout->japanese != languageJa || layout->width != host.getWidth() || layout->height != host.getHeight())
        rebuildLayout();
    return *layout;
}

bool HelpOverlay::preview (const juce::String& key)
{
    const auto text = HelpTexts::lookup (key);
    for (const auto& [component, combined] : helpTexts)
        if (combined == text && text.isNotEmpty() && component->isVisible())
        {
            helpMode = true;
            hovered = component;
            hoverTicks = helpDelayTicks;
            alpha = 1.0f;
            host.repaint();
            return true;
        }
    return false;
}

//==============================================================================
void HelpOverlay::rebuildLayout()
{
    layout = std::make_unique<Layout>();
    auto& l = *layout;
    l.component = hovered;
    l.japanese = languageJa;
    const int width = host.getWidth(), height = host.getHeight();
    l.width = width;
    l.height = height;

    const auto text = selectHelpLanguage (helpTexts[hovered], languageJa);
    l.segments = parseHelpSegments (text);
    const float s = (float) width / (float) EditorLayout::designWidth;
    const int margin = juce::jmax (helpMargin, juce::roundToInt (helpMargin * s));
    const float textWidth = (float) juce::jmax (1, width - 2 * juce::jmax (16, juce::roundToInt (16.0f * s)));
    juce::Typeface::Ptr typeface = languageJa && lookAndFeel.japaneseTypeface != nullptr ? lookAndFeel.japaneseTypeface : lookAndFeel.regularTypeface;

    // The box is at least 60 pixels high (90 with a warning passage) and grows with its text at
    // every scale and in both languages; a text that would take more than 45 % of the window is
    // set smaller (not below 9 pixels), so the controls stay in view.
    const int minimumHeight = text.contains ("{warn}") ? 90 : 60;
    const int maximumHeight = juce::jmax (minimumHeight, (int) ((float) height * helpMaxShare));
    for (float fontHeight = 14.0f * s;; fontHeight = juce::jmax (9.0f, fontHeight - 0.5f))
    {
        // JUCE 7 lays text out glyph by glyph, without ligature substitution.
        l.normalFont = CustomLookAndFeel::makeFont (typeface, fontHeight);
        // The warning font is the bold version of the normal one: the bold face of the family
        // for the regular face. The Japanese face has no bold cut: its warning text is
        // emboldened when drawn, by about a twentieth of the font height (as font renderers do).
        l.warningFont = l.normalFont;
        l.syntheticBoldWidth = 0.0f;
        if (typeface == lookAndFeel.regularTypeface && lookAndFeel.boldTypeface != nullptr)
            l.warningFont = CustomLookAndFeel::makeFont (lookAndFeel.boldTypeface, fontHeight);
        else if (typeface == nullptr)
            l.warningFont = l.normalFont.boldened();
        else
            l.syntheticBoldWidth = l.normalFont.getHeight() / 18.0f;
        l.lineSpacing = 6.0f * fontHeight / 14.0f;

        juce::TextLayout textLayout;
        textLayout.createLayout (attributedText (l, 1.0f), textWidth);
        l.textHeight = textLayout.getHeight();
        const int needed = (int) std::ceil (l.textHeight) + 2 * margin;
        if (needed <= maximumHeight || fontHeight <= 9.0f)
        {
            l.boxHeight = juce::jlimit (minimumHeight, juce::jmax (minimumHeight, height), needed);
            break;
        }
    }

    // At the bottom, unless the box would cover the control it explains: then at the top.
    const int hoveredBottom = host.getLocalArea (hovered, hovered->getLocalBounds()).getBottom();
    const int boxY = hoveredBottom > height - l.boxHeight ? 0 : height - l.boxHeight;
    l.box = { 0, boxY, width, l.boxHeight };
    // The text is centred in the box inside its margins, clear of the divider line.
    const float textX = (float) (width - (int) textWidth) * 0.5f;
    l.textArea = { textX, (float) boxY + (float) margin + ((float) l.boxHeight - 2.0f * (float) margin - l.textHeight) * 0.5f, textWidth, l.textHeight };
}

juce::Rectangle<int> HelpOverlay::boxBounds()
{
    if (!helpMode || hovered == nullptr || helpTexts.count (hovered) == 0)
        return {};
    return currentLayout().box;
}

juce::Rectangle<float> HelpOverlay::textBounds()
{
    if (!helpMode || hovered == nullptr || helpTexts.count (hovered) == 0)
        return {};
    return currentLayout().textArea;
}

juce::AttributedString HelpOverlay::attributedText (const Layout& l, float opacity)
{
    juce::AttributedString attributed;
    attributed.setWordWrap (juce::AttributedString::byWord);
    attributed.setLineSpacing (l.lineSpacing);
    for (const auto& segment : l.segments)
        appendBreakable (attributed,
                         segment.text,
                         segment.isWarning ? l.warningFont : l.normalFont,
                         segment.isWarning ? juce::Colour (0xffff4500).withAlpha (opacity) : juce::Colours::white.withAlpha (opacity));
    return attributed;
}

void HelpOverlay::paint (juce::Graphics& g)
{
    if (!helpMode || alpha <= 0.0f || hovered == nullptr || helpTexts.count (hovered) == 0)
    {
        paintedBox = {};
        return;
    }

    const auto& l = currentLayout();
    const auto box = l.box;
    paintedBox = box;

    g.setColour (juce::Colours::black.withAlpha (0.85f * alpha));
    g.fillRect (box);

    // A divider on the edge that faces the middle of the window.
    g.setColour (juce::Colour (CustomLookAndFeel::dividerGrey).withAlpha (alpha));
    g.fillRect (0, box.getY() > 0 ? box.getY() : box.getBottom() - 1, host.getWidth(), 1);

    const auto attributed = attributedText (l, alpha);
    juce::Array<juce::Range<int>> heavier;
    if (l.syntheticBoldWidth > 0.0f)
    {
        // The warning passages' character ranges, in the order they were appended.
        int start = 0;
        for (const auto& segment : l.segments)
        {
            const int length = segment.text.length();
            if (segment.isWarning)
                heavier.add ({ start, start + length });
            start += length;
        }
    }
    juce::TextLayout textLayout;
    textLayout.createLayout (attributed, l.textArea.getWidth());
    drawHelpText (g, textLayout, l.textArea, heavier, l.syntheticBoldWidth);
}

//==============================================================================
juce::String HelpOverlay::selectHelpLanguage (const juce::String& combined, bool japanese)
{
    const int split = combined.indexOf ("\n\n");
    if (split < 0)
        return combined;
    return japanese ? combined.substring (split + 2) : combined.substring (0, split);
}

juce::StringArray HelpOverlay::splitForLineBreaks (const juce::String& text)
{
    auto isWide = [] (juce::juce_wchar c) { return (c >= 0x2e80 && c <= 0x9fff) || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xff00 && c <= 0xffef); };
    // Characters a line must not start with, and ones it must not end with.
    static const juce::String noLineStart (juce::CharPointer_UTF8 ("、。，．・：；？！ー）」』】〉》ぁぃぅぇぉっゃゅょァィゥェォッャュョ)"));
    static const juce::String noLineEnd (juce::CharPointer_UTF8 ("（「『【〈《("));

    juce::StringArray pieces;
    juce::String current;
    juce::juce_wchar previous = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        const bool breakable = current.isNotEmpty() && (isWide (c) || isWide (previous)) && !juce::CharacterFunctions::isWhitespace (c)
                               && !juce::CharacterFunctions::isWhitespace (previous) && !noLineStart.containsChar (c) && !noLineEnd.containsChar (previous);
        if (breakable)
        {
            pieces.add (current);
            current.clear();
        }
        current += juce::String::charToString (c);
        previous = c;
    }
    if (current.isNotEmpty())
        pieces.add (current);
    return pieces;
}

juce::Array<HelpOverlay::HelpSegment> HelpOverlay::parseHelpSegments (const juce::String& text)
{
    static const juce::String open ("{warn}"), close ("{/warn}");
    juce::Array<HelpSegment> segments;
    auto addSegment = [&segments] (const juce::String& t, bool warning) {
        if (t.isNotEmpty())
            segments.add ({ t, warning });
    };

    juce::String rest = text;
    for (;;)
    {
        const int start = rest.indexOf (open);
        if (start < 0)
        {
            addSegment (rest.replace (close, ""), false);
            break;
        }
        addSegment (rest.substring (0, start).replace (close, ""), false);
        const auto after = rest.substring (start + open.length());
        const int end = after.indexOf (close);
        if (end < 0)
        {
            addSegment (after, true);
            break;
        }
        addSegment (after.substring (0, end), true);
        rest = after.substring (end + close.length());
    }
    return segments;
}

void HelpOverlay::drawHelpText (juce::Graphics& g, const juce::TextLayout& textLayout, juce::Rectangle<float> area, const juce::Array<juce::Range<int>>& heavier, float strokeWidth)
{
    textLayout.draw (g, area);
    if (heavier.isEmpty() || strokeWidth <= 0.0f)
        return;
    // The layout is top-left justified: its lines start at the area's corner.
    for (int i = 0; i < textLayout.getNumLines(); ++i)
    {
        const auto& line = textLayout.getLine (i);
        const auto origin = area.getPosition() + line.lineOrigin;
        for (const auto* run : line.runs)
        {
            const bool inside = std::any_of (heavier.begin(), heavier.end(), [run] (juce::Range<int> r) { return r.contains (run->stringRange.getStart()); });
            auto typeface = run->font.getTypefacePtr();
            if (!inside || typeface == nullptr)
                continue;
            const float h = run->font.getHeight();
            juce::Path outlines;
            for (const auto& glyph : run->glyphs)
            {
                juce::Path outline;
                typeface->getOutlineForGlyph (glyph.glyphCode, outline);
                outlines.addPath (outline, juce::AffineTransform::scale (h * run->font.getHorizontalScale(), h).translated (origin + glyph.anchor));
            }
            g.setColour (run->colour);
            g.strokePath (outlines, juce::PathStrokeType (strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }
}
} // namespace oxlade
