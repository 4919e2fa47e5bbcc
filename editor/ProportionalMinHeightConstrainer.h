#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace oxlade
{
/** Keeps the editor window's proportions while it is resized: a fixed width ÷ height ratio while
    the curve is folded, a minimum height proportional to the width while it is shown. */
class ProportionalMinHeightConstrainer : public juce::ComponentBoundsConstrainer
{
public:
    /** Sets the ratio or the minimum height, and the size limits, for a fold state. */
    void setFoldState (bool curveExpanded, bool knobsVisible);

    /** The least height allowed at a width while the curve is shown. */
    int minimumHeightFor (int width) const;

    void checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds, const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft, bool isStretchingBottom, bool isStretchingRight) override;

    int baseWidth = 0, baseMinHeight = 0;
    double fixedRatio = 0.0; ///< width ÷ height; 0 = none
};
} // namespace oxlade
