/*
 * Turns the three fold states into design-grid positions and scales them to window pixels. forFold
 * picks the positions, sizeForScale and largestScaleFitting size the window from the design width
 * and the layout's total height, and place turns one layout into rectangles for the window's
 * actual width and height.
 */
#include "editor/EditorLayout.h"

namespace oxlade
{
EditorLayout EditorLayout::forFold (bool curveExpanded, bool knobsVisible)
{
    // Values run in field order, trimRowY to totalHeight; with the curve folded curveViewY is -1,
    // so no curve view is placed and knobsVisible is not read.
    if (!curveExpanded)
        return { 72, 168, 112, 296, 294, false, false, -1, 622, -1, 646, 686 };
    if (knobsVisible)
        return { 72, 168, 112, 328, 294, false, false, 292, 654, 678, 1004, 1044 };
    return { 72, 168, 168, 280, 56, true, true, 368, -1, 392, 754, 794 };
}

juce::Point<int> EditorLayout::sizeForScale (int percent, bool curveExpanded, bool knobsVisible)
{
    const auto layout = forFold (curveExpanded, knobsVisible);
    // Example: 125% folded gives 1140 * 1.25 = 1425 wide and 686 * 1.25 = 857.5 tall, which rounds
    // to the even 858.
    return { roundEven (designWidth * percent / 100.0), roundEven (layout.totalHeight * percent / 100.0) };
}

int EditorLayout::largestScaleFitting (juce::Rectangle<int> area, bool curveExpanded, bool knobsVisible)
{
    // Counts down so the first fit is the largest; 75 is returned without a size check, so that
    // window may exceed a small area.
    for (int percent = 200; percent > 75; --percent)
    {
        const auto size = sizeForScale (percent, curveExpanded, knobsVisible);
        if (size.x <= area.getWidth() && size.y <= area.getHeight())
            return percent;
    }
    return 75;
}

int EditorLayout::heightForWidth (int width) const { return roundEven (width / (double) designWidth * totalHeight); }

EditorLayout::Bounds EditorLayout::place (int width, int height) const
{
    const double s = width / (double) designWidth;
    auto at = [s] (int v) { return roundEven (v * s); };

    Bounds b{};
    b.topBar = { 0, 0, width, at (40) };
    b.trimRow = { 0, at (trimRowY), width, at (80) };
    b.micLine = { 0, at (micLineY), width, at (micLineHeight) };
    b.eqPanel = { 0, at (eqPanelY), width, at (eqPanelHeight) };

    // The bottom bar keeps to the window's bottom edge; the curve view fills the rest.
    const int bottomBarTop = height - at (40);
    b.bottomBar = { 0, bottomBarTop, width, at (40) };

    b.curveViewShown = curveViewY >= 0;
    // With no curve view, the curve toggle below runs all the way down to the bottom bar.
    const int curveViewTop = b.curveViewShown ? at (curveViewY) : bottomBarTop;

    b.knobToggleShown = knobToggleY >= 0;
    if (b.knobToggleShown)
    {
        // Over the compact EQ row the knob toggle runs down to the curve view.
        if (eqPanelCompact && b.curveViewShown)
            b.knobToggle = { 0, at (knobToggleY), width, curveViewTop - at (knobToggleY) };
        else
            b.knobToggle = { 0, at (knobToggleY), width, at (24) };
    }

    b.curveToggleShown = curveToggleY >= 0;
    if (b.curveToggleShown)
    {
        const int y = at (curveToggleY);
        b.curveToggle = { 0, y, width, curveViewTop - y };
    }

    if (b.curveViewShown)
        b.curveView = { 0, curveViewTop, width, juce::jmax (bottomBarTop - curveViewTop, at (120)) };

    // A fixed 16-pixel corner that is not scaled with the window.
    b.resizer = { width - 16, height - 16, 16, 16 };
    return b;
}
} // namespace oxlade
