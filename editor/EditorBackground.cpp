/*
 * Paints the editor background in two layers. The first layer is the dark fill, the tiled texture,
 * the edge shading and the centre sheen; it is rendered into a cached image and rebuilt only when
 * the Frame changes. The second layer is the rack rails and wood strips, drawn on top on every
 * paint from images resampled once per size. Every offset scales with the width against
 * EditorLayout::designWidth and is rounded to an even pixel count.
 */
#include "editor/EditorBackground.h"

#include "editor/EditorLayout.h"
#include "editor/EmbeddedImages.h"

namespace oxlade
{
namespace
{
    int roundEven (double v) { return EditorLayout::roundEven (v); }
} // namespace

bool EditorBackground::Frame::operator== (const Frame& o) const
{
    // All thirteen fields are compared, so any change of size, panel position or visibility flag
    // re-renders the cached background.
    return width == o.width && height == o.height && topBarBottom == o.topBarBottom && trimRow == o.trimRow && micLine == o.micLine && eqPanel == o.eqPanel
           && curveToggle == o.curveToggle && knobToggle == o.knobToggle && eqShown == o.eqShown && eqCompact == o.eqCompact && knobsVisible == o.knobsVisible
           && curveToggleShown == o.curveToggleShown && knobToggleShown == o.knobToggleShown;
}

void EditorBackground::paint (juce::Graphics& g, const Frame& frame, juce::Point<int> textureOrigin)
{
    // Rebuilds on the first paint, when no image exists yet, and whenever the frame differs from
    // the one last rendered; the new image starts cleared to transparent.
    if (!cache.isValid() || frame != cachedFrame)
    {
        cache = juce::Image (juce::Image::ARGB, frame.width, frame.height, true);
        juce::Graphics bg (cache);
        renderBackground (bg, frame, textureOrigin);
        cachedFrame = frame;
    }
    g.drawImageAt (cache, 0, 0);
    drawRackDecorations (g, frame);
}

void EditorBackground::renderBackground (juce::Graphics& g, const Frame& frame, juce::Point<int> origin)
{
    const int width = frame.width, height = frame.height;
    g.fillAll (juce::Colour (0xff0c0c0c));

    if (const auto texture = EmbeddedImages::get ("vintage_blue_panel_texture_v2_png"); texture.isValid())
    {
        g.setTiledImageFill (texture, origin.x, origin.y, 0.55f);
        g.fillRect (0, 0, width, height);
    }

    // The margin is 40 design pixels scaled by width, so a window twice the design width gets 80;
    // the shaded band skips that margin at top and bottom and is empty once the height is at most
    // twice the margin.
    const int m = roundEven (width / (double) EditorLayout::designWidth * 40.0);
    const juce::Rectangle<int> band (0, m, width, height - 2 * m);
    if (band.isEmpty())
        return;

    const auto w = (float) width;
    // Black at 8% on the left and right edges fades to transparent between 32% and 68% of the
    // width.
    juce::ColourGradient edges (juce::Colours::black.withAlpha (0.08f), 0.0f, 0.0f, juce::Colours::black.withAlpha (0.08f), w, 0.0f, false);
    edges.addColour (0.32, juce::Colours::transparentBlack);
    edges.addColour (0.68, juce::Colours::transparentBlack);
    g.setGradientFill (edges);
    g.fillRect (band);

    // Transparent at both edges, rising to 8% white at the centre line.
    juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.0f), 0.0f, 0.0f, juce::Colours::white.withAlpha (0.0f), w, 0.0f, false);
    sheen.addColour (0.5, juce::Colours::white.withAlpha (0.08f));
    g.setGradientFill (sheen);
    g.fillRect (band);
}

void EditorBackground::drawRackDecorations (juce::Graphics& g, const Frame& frame)
{
    const int width = frame.width;
    const double s = width / (double) EditorLayout::designWidth;
    // Height of each rail strip: 8 design pixels scaled, even.
    const int d = roundEven (s * 8.0);

    // Strips of zero or negative height and names with no embedded image are skipped without
    // drawing.
    auto draw = [&] (const char* name, int y0, int y1) {
        const int h = y1 - y0;
        if (h <= 0)
            return;
        const auto source = EmbeddedImages::get (name);
        if (!source.isValid())
            return;
        // Stretched to the rectangle; resampled once per size by area averaging, because these
        // strips shrink by up to nine times vertically.
        auto& cached = decorationCache[name];
        if (!cached.isValid() || cached.getWidth() != width || cached.getHeight() != h)
            cached = EmbeddedImages::resample (source, source.getBounds(), width, h);
        g.drawImageAt (cached, 0, y0);
    };

    const int trimTop = frame.trimRow.getY(), trimBottom = frame.trimRow.getBottom();
    const int micTop = frame.micLine.getY(), micBottom = frame.micLine.getBottom();
    const int eqTop = frame.eqPanel.getY(), eqBottom = frame.eqPanel.getBottom();
    const auto& knobToggle = frame.knobToggle;

    // Wood fills from the top bar down to the rail above the trim row; rails then frame the trim
    // row and the mic line above and below.
    draw ("racking_top_wood_png", frame.topBarBottom, trimTop - d);
    draw ("racking_t1_png", trimTop - d, trimTop);
    draw ("racking_b1_png", trimBottom, trimBottom + d);
    draw ("racking_t2_png", micTop - d, micTop);
    draw ("racking_b3_png", micBottom, micBottom + d);

    // Compact mode draws wood from the mic line's lower rail to the knob toggle only when that
    // toggle is shown; otherwise the EQ panel gets rails and wood ending at the curve toggle, or
    // 24 scaled pixels down.
    if (frame.eqCompact)
    {
        if (frame.knobToggleShown)
            draw ("racking_bottom_wood_png", micBottom + d, knobToggle.getY());
    }
    else if (frame.eqShown)
    {
        draw ("racking_t3_png", eqTop - d, eqTop);
        draw ("racking_b2_png", eqBottom, eqBottom + d);
        const int start = eqBottom + d;
        draw ("racking_bottom_wood_png", start, frame.curveToggleShown ? frame.curveToggle.getY() : start + roundEven (24.0 * s));
    }

    // Drawn after the wood, so this black covers it: from 8 scaled pixels below the mic line to
    // the knob toggle, and from the toggle to 8 scaled pixels above the EQ panel.
    if (frame.knobToggleShown && frame.knobsVisible)
    {
        g.setColour (juce::Colours::black);
        const int upper = micBottom + roundEven (8.0 * s);
        g.fillRect (0, upper, width, knobToggle.getY() - upper);
        const int lower = eqTop - roundEven (8.0 * s);
        g.fillRect (0, knobToggle.getBottom(), width, lower - knobToggle.getBottom());
    }
}
} // namespace oxlade
