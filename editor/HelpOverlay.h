#pragma once

#include "editor/CustomLookAndFeel.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <unordered_map>

namespace oxlade
{
/** The help mode's overlay: the help texts of the editor's controls, which one the mouse is
    over, the fade in after half a second and out again, and the box of text along the window's
    bottom edge (or its top, for controls down there). It draws over the editor's children, from
    the editor's paintOverChildren, so that it also covers the menus and the resize corner.
    Message thread only. */
class HelpOverlay
{
public:
    /** host: the window the overlay covers (sizes, repaints, the hovered control's place). */
    HelpOverlay (juce::Component& host, const CustomLookAndFeel&);

    /** Registers a component's help text: English, a blank line ("\n\n"), then Japanese. */
    void setText (juce::Component& component, const juce::String& combinedText);
    const std::unordered_map<juce::Component*, juce::String>& texts() const noexcept { return helpTexts; }

    /** Help mode on or off; off hides the overlay at once. */
    void setActive (bool on);
    bool isActive() const noexcept { return helpMode; }

    /** true: texts in Japanese. */
    void setJapanese (bool japanese);
    bool isJapanese() const noexcept { return languageJa; }

    /** The mouse moved over a component of the window (the window itself included). */
    void mouseMovedOver (juce::Component* component);

    /** One step of the window's 30 Hz timer: the delay, the fade, the mouse leaving. */
    void tick();

    /** Shows the overlay at once for the control registered under a help key (previews and
        screenshots); false when no visible control has that key. */
    bool preview (const juce::String& key);

    void paint (juce::Graphics&);

    /** The box of the overlay and the area of its text for the hovered control, as the next paint
        draws them (empty when nothing is shown). */
    juce::Rectangle<int> boxBounds();
    juce::Rectangle<float> textBounds();

    /** Where the mouse is on the screen (the desktop's main mouse source). */
    std::function<juce::Point<int>()> mouseScreenPosition;
    /** Marks an area of the window for repainting (the window's repaint). */
    std::function<void (juce::Rectangle<int>)> repaintArea;

    /** A stretch of help text, drawn in the warning style or not. */
    struct HelpSegment
    {
        juce::String text;
        bool isWarning = false;
    };

    /** The part of a combined help text for a language: before the first blank line (English)
        or after it (Japanese); a text without one is used whole in both. */
    static juce::String selectHelpLanguage (const juce::String& combined, bool japanese);

    /** Splits marked-up help text at the "{warn}" ... "{/warn}" tags (an unclosed tag runs to the
        end); the tags themselves are dropped. */
    static juce::Array<HelpSegment> parseHelpSegments (const juce::String& text);

    /** Cuts help text into the pieces a line may break between. JUCE 7's text layout only breaks
        at spaces, so Japanese (written without them) is cut between its characters, keeping
        closing punctuation and small kana with the character before and opening brackets with
        the one after; runs of Latin letters and digits stay whole. */
    static juce::StringArray splitForLineBreaks (const juce::String& text);

    /** Draws laid-out help text at the area's top-left corner. Runs starting inside one of the
        `heavier` character ranges are drawn bold by also stroking their glyph outlines
        `strokeWidth` wide: for faces without a bold cut (the Japanese one). */
    static void drawHelpText (juce::Graphics&, const juce::TextLayout&, juce::Rectangle<float> area, const juce::Array<juce::Range<int>>& heavier, float strokeWidth);

private:
    struct Layout;
    void rebuildLayout();
    /** The layout for the hovered control, rebuilt when the control, language or size changed. */
    const Layout& currentLayout();
    /** Repaints the box drawn last and the box of the hovered control. */
    void repaintBox();
    /** The segments in their fonts and colours at an opacity. */
    static juce::AttributedString attributedText (const Layout&, float opacity);

    juce::Component& host;
    const CustomLookAndFeel& lookAndFeel;

    bool helpMode = false;
    bool languageJa = false;
    float alpha = 0.0f;
    int hoverTicks = 0;
    juce::Component* hovered = nullptr;
    std::unordered_map<juce::Component*, juce::String> helpTexts;

    // The layout, rebuilt when the component, language or width changes.
    struct Layout
    {
        juce::Array<HelpSegment> segments;
        juce::Font normalFont, warningFont;
        /** Outline stroke that makes the warning text bold when the face has no bold cut. */
        float syntheticBoldWidth = 0.0f;
        float textHeight = 0.0f, lineSpacing = 0.0f;
        int boxHeight = 0;
        juce::Rectangle<int> box;
        /** Where the text is laid out: inside the box, clear of its edges. */
        juce::Rectangle<float> textArea;
        juce::Component* component = nullptr;
        bool japanese = false;
        int width = -1, height = -1;
    };
    std::unique_ptr<Layout> layout;
    /** The box the last paint drew (empty when none). */
    juce::Rectangle<int> paintedBox;

    friend struct EditorTestAccess;
    JUCE_DECLARE_NON_COPYABLE (HelpOverlay)
};
} // namespace oxlade
