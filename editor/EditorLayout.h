#pragma once

#include <cmath>
#include <juce_graphics/juce_graphics.h>

namespace oxlade
{
/** Where the editor's parts sit in one fold state: positions on a design grid 1140 units wide,
    scaled uniformly to the window width. Arithmetic only: no components. */
struct EditorLayout
{
    static constexpr int designWidth = 1140;

    /** Nearest integer, ties to even (the default floating-point rounding mode). */
    static int roundEven (double v) { return (int) std::nearbyint (v); }

    /** The layout for a fold state; a folded curve always gives the first layout (knobs shown). */
    static EditorLayout forFold (bool curveExpanded, bool knobsVisible);

    /** Window size for a scale in percent and a fold state (nearest integer, ties to even). */
    static juce::Point<int> sizeForScale (int percent, bool curveExpanded, bool knobsVisible);

    /** The largest whole scale in percent (75..200) whose window fits the area in this fold
        state; 75 when none does. */
    static int largestScaleFitting (juce::Rectangle<int> area, bool curveExpanded, bool knobsVisible);

    /** The window height of this layout at a width. */
    int heightForWidth (int width) const;

    /** The parts' rectangles in a window of a size; a part whose flag is false is hidden. */
    struct Bounds
    {
        juce::Rectangle<int> topBar, trimRow, micLine, eqPanel, knobToggle, curveToggle, curveView, bottomBar, resizer;
        bool knobToggleShown, curveToggleShown, curveViewShown;
    };
    Bounds place (int width, int height) const;

    // Positions on the design grid; -1 marks a hidden element.
    int trimRowY, micLineY, micLineHeight, eqPanelY, eqPanelHeight;
    bool eqPanelCompact, eqPanelOverlaid;
    int knobToggleY, curveToggleY, curveViewY, bottomBarY, totalHeight;
};
} // namespace oxlade
