/*
 * Constrains the editor window's size during a resize in one of two ways, chosen by setFoldState:
 * with the curve folded it keeps a fixed width-to-height ratio, and with the curve shown it only
 * raises the height to a floor proportional to the width. Both ways start switched off, so
 * checkBounds changes nothing until setFoldState has run. checkBounds lets the base class apply
 * the size limits first and then corrects the edge being dragged.
 */
#include "editor/ProportionalMinHeightConstrainer.h"

#include "editor/EditorLayout.h"

namespace oxlade
{
namespace
{
    int roundEven (double v) { return EditorLayout::roundEven (v); }
} // namespace

void ProportionalMinHeightConstrainer::setFoldState (bool curveExpanded, bool knobsVisible)
{
    constexpr int designWidth = EditorLayout::designWidth;
    if (curveExpanded)
    {
        fixedRatio = 0.0;
        baseWidth = designWidth;
        baseMinHeight = knobsVisible ? 838 : 552;
        setSizeLimits (855, roundEven (0.75 * baseMinHeight), 2280, 2088);
    }
    else
    {
        baseWidth = 0;
        baseMinHeight = 0;
        fixedRatio = (double) designWidth / 686.0;
        setSizeLimits (855, 514, 2280, 1372);
    }
    // The base class's own ratio is off in both states, because checkBounds applies the ratio
    // itself and lets the dragged edge decide which side follows.
    setFixedAspectRatio (0.0);
}

// At baseWidth the floor is exactly baseMinHeight, and doubling the width doubles it: with the
// knobs visible, 838 becomes 1676. The result only makes sense while baseWidth is non-zero.
int ProportionalMinHeightConstrainer::minimumHeightFor (int width) const { return roundEven ((double) width * baseMinHeight / baseWidth); }

void ProportionalMinHeightConstrainer::checkBounds (juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previous, const juce::Rectangle<int>& limits, bool top, bool left, bool bottom, bool right)
{
    juce::ComponentBoundsConstrainer::checkBounds (bounds, previous, limits, top, left, bottom, right);

    const bool horizontal = left || right, vertical = top || bottom;

    if (fixedRatio > 0.0)
    {
        // Dragging a side edge makes the height follow the width, and dragging the top or bottom
        // makes the width follow the height. For a corner, whichever edge moved further leads,
        // with the height change scaled by the ratio into width units.
        bool heightFollowsWidth;
        if (horizontal && !vertical)
            heightFollowsWidth = true;
        else if (!horizontal)
            heightFollowsWidth = false;
        else
            heightFollowsWidth = std::abs (bounds.getWidth() - previous.getWidth()) >= std::abs (bounds.getHeight() - previous.getHeight()) * fixedRatio;

        auto setWidth = [&] (int w) {
            if (left)
                bounds.setLeft (bounds.getRight() - w);
            else
                bounds.setWidth (w);
        };
        auto setHeight = [&] (int h) {
            if (top)
                bounds.setTop (bounds.getBottom() - h);
            else
                bounds.setHeight (h);
        };

        if (!heightFollowsWidth)
        {
            setWidth (roundEven (bounds.getHeight() * fixedRatio));
            // A width derived from a limiting height can round past the width limits (514 high
            // gives 854 wide): then the width is pinned and the height follows it.
            const int pinned = juce::jlimit (getMinimumWidth(), getMaximumWidth(), bounds.getWidth());
            heightFollowsWidth = pinned != bounds.getWidth();
            setWidth (pinned);
        }
        if (heightFollowsWidth)
            setHeight (roundEven (bounds.getWidth() / fixedRatio));
        return;
    }

    // With no ratio and no floor, setFoldState has not run yet and the base limits are all that
    // apply.
    if (baseWidth <= 0 || baseMinHeight <= 0)
        return;

    const int minHeight = minimumHeightFor (bounds.getWidth());
    if (bounds.getHeight() >= minHeight)
        return;

    // The size is below the floor. A top or bottom drag raises the height at that edge. A pure
    // side drag narrows the width to the widest the current height permits. A resize with no
    // dragged edge, such as setSize, raises the height.
    if (top)
        bounds.setTop (bounds.getBottom() - minHeight);
    else if (bottom)
        bounds.setHeight (minHeight);
    else if (horizontal)
    {
        const int w = roundEven ((double) bounds.getHeight() * baseWidth / baseMinHeight);
        if (left)
            bounds.setLeft (bounds.getRight() - w);
        else
            bounds.setWidth (w);
    }
    else
        bounds.setHeight (minHeight);
}
} // namespace oxlade
