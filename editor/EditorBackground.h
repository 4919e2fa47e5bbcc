#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <string>
#include <unordered_map>

namespace oxlade
{
/** The editor window's background: the blue panel texture with darker edges and a sheen
    (rendered once per frame into a cached image), and the rack rails and wood strips between
    the panels (images resampled once per size). Message thread only. */
class EditorBackground
{
public:
    /** Where the panels and fold buttons sit: the background is drawn around them. */
    struct Frame
    {
        int width = 0, height = 0, topBarBottom = 0;
        juce::Rectangle<int> trimRow, micLine, eqPanel, curveToggle, knobToggle;
        bool eqShown = false, eqCompact = false, knobsVisible = false, curveToggleShown = false, knobToggleShown = false;

        bool operator== (const Frame&) const;
        bool operator!= (const Frame& other) const { return !(*this == other); }
    };

    /** `textureOrigin`: the window's top-left corner in its top-level window, where the texture
        tiles start. */
    void paint (juce::Graphics&, const Frame&, juce::Point<int> textureOrigin);

private:
    void renderBackground (juce::Graphics&, const Frame&, juce::Point<int> textureOrigin);
    void drawRackDecorations (juce::Graphics&, const Frame&);

    juce::Image cache;
    Frame cachedFrame;

    /** Rack decoration images resampled to the rectangles they were last drawn into. */
    std::unordered_map<std::string, juce::Image> decorationCache;
};
} // namespace oxlade
