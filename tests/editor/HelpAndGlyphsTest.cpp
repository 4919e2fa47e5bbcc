// The help overlay's box at every scale and in both languages, its repaints between controls,
// and the glyphs of every text the editor shows.

#include "EditorTestAccess.h"
#include "editor/FallbackTypeface.h"
#include "editor/HelpTexts.h"
#include "editor/OptionsMenu.h"

#include <set>

using namespace oxlade;
using oxlade::test::EditorHarness;
using oxlade::test::mouseEvent;
using Access = oxlade::EditorTestAccess;

namespace
{
/** The keys the editor's controls are registered under (each text once). */
std::set<juce::String> registeredKeys (const OxladeEQEditor& e)
{
    std::set<juce::String> keys;
    for (const auto& [key, text] : HelpTexts::table())
        for (const auto& [component, combined] : Access::helpTexts (e))
            if (combined == text && component->isVisible())
                keys.insert (key);
    return keys;
}

juce::Component* componentFor (const OxladeEQEditor& e, const juce::String& key)
{
    for (const auto& [component, combined] : Access::helpTexts (e))
        if (combined == HelpTexts::lookup (key) && component->isVisible())
            return component;
    return nullptr;
}
} // namespace

TEST (HelpOverlayLayout, EveryTextFitsItsBoxAndTheBoxTheWindow)
{
    int checked = 0;
    for (const int percent : { 75, 100, 125, 150 })
        for (const auto& [expanded, knobs] : { std::pair (false, true), std::pair (true, true), std::pair (true, false) })
        {
            EditorHarness h (percent, expanded, knobs);
            auto& e = *h.editor;
            const auto window = e.getLocalBounds();
            const auto keys = registeredKeys (e);
            EXPECT_GE (keys.size(), knobs ? 49u : 44u); // folded knobs take their keys along
            for (const bool japanese : { false, true })
            {
                e.setLanguage (japanese);
                for (const auto& key : keys)
                {
                    SCOPED_TRACE (key + " at " + juce::String (percent) + " %" + (japanese ? " in Japanese" : "") + (expanded ? (knobs ? ", expanded" : ", knobs folded") : ""));
                    ASSERT_TRUE (e.previewHelp (key));
                    const auto box = Access::helpBox (e);
                    const auto text = Access::helpTextArea (e);
                    ++checked;
                    EXPECT_TRUE (window.contains (box)) << box.toString();
                    // The whole text, one pixel or more clear of the box's edges (the divider is
                    // the edge facing the window's middle).
                    EXPECT_GE (box.getHeight(), (int) std::ceil (Access::helpTextHeight (e)) + 2);
                    EXPECT_TRUE (box.toFloat().reduced (1.0f).contains (text)) << text.toString() << " in " << box.toString();
                    // The box leaves the control it explains in view.
                    const auto* control = componentFor (e, key);
                    ASSERT_NE (control, nullptr);
                    EXPECT_FALSE (box.intersects (e.getLocalArea (control, control->getLocalBounds())));
                }
            }
        }
    EXPECT_GT (checked, 1130);
}

TEST (HelpOverlay, MovingBetweenControlsRepaintsTheWholeBox)
{
    // Auto Input -> Auto Output -> Drive: each step repaints the box drawn before and the one
    // drawn next, so no earlier text is left and the new text is drawn whole.
    for (const int percent : { 100, 150 })
    {
        EditorHarness h (percent, false, true);
        auto& e = *h.editor;
        Access::setMousePosition (e, e.getScreenPosition() + juce::Point<int> (10, 10));
        e.setHelpMode (true);
        juce::Component* controls[] = { componentFor (e, "autoInput"), componentFor (e, "autoOutput"), componentFor (e, "drive") };
        for (auto* c : controls)
            ASSERT_NE (c, nullptr);

        e.mouseMove (mouseEvent (*controls[0], { 2, 2 }));
        for (int tick = 0; tick < 30; ++tick)
            e.timerCallback();
        ASSERT_FLOAT_EQ (Access::helpAlpha (e), 1.0f);
        // Drawn once, as on screen.
        auto snapshot = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);

        for (int i = 1; i < 3; ++i)
        {
            const auto before = Access::helpBox (e);
            std::vector<juce::Rectangle<int>> repainted;
            Access::recordHelpRepaints (e, repainted);
            e.mouseMove (mouseEvent (*controls[i], { 2, 2 }));
            for (int tick = 0; tick < 30; ++tick)
                e.timerCallback();
            const auto after = Access::helpBox (e);
            EXPECT_EQ (Access::hovered (e), controls[i]);
            // Right away, not only after the fade: the hovered text changed at once.
            ASSERT_FALSE (repainted.empty()) << "moving onto control " << i << " repainted nothing";
            juce::RectangleList<int> covered;
            for (const auto& r : repainted)
                covered.add (r);
            EXPECT_TRUE (covered.containsRectangle (before)) << i;
            EXPECT_TRUE (covered.containsRectangle (after)) << i;
            snapshot = e.createComponentSnapshot (e.getLocalBounds(), true, 1.0f);
        }
    }
}

//==============================================================================
namespace
{
/** The characters of a text its font draws nothing for: no glyph, or an empty outline. */
juce::String missingGlyphs (const juce::Font& font, const juce::String& text)
{
    juce::String missing;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    int index = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p, ++index)
    {
        const auto c = *p;
        if (juce::CharacterFunctions::isWhitespace (c))
            continue;
        juce::Path outline;
        if (index < glyphs.getNumGlyphs())
            glyphs.getGlyph (index).createPath (outline);
        const bool drawn = !outline.isEmpty();
        if (!drawn && !missing.containsChar (c))
            missing += juce::String::charToString (c);
    }
    return missing;
}

void collectTexts (juce::Component& c, juce::StringArray& texts)
{
    if (auto* b = dynamic_cast<juce::Button*> (&c))
        texts.add (b->getButtonText());
    if (auto* l = dynamic_cast<juce::Label*> (&c))
        texts.add (l->getText());
    if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        for (int i = 0; i < box->getNumItems(); ++i)
            texts.add (box->getItemText (i));
    if (auto* slider = dynamic_cast<juce::Slider*> (&c))
        for (int i = 0; i <= 40; ++i)
            texts.add (slider->getTextFromValue (slider->proportionOfLengthToValue (i / 40.0)));
    for (auto* child : c.getChildren())
        collectTexts (*child, texts);
}

void collectItems (const std::vector<OptionsMenu::Item>& items, juce::StringArray& texts)
{
    for (const auto& item : items)
    {
        texts.add (item.text);
        collectItems (item.children, texts);
    }
}
} // namespace

TEST (GlyphCoverage, EveryTextTheEditorShowsHasItsGlyphs)
{
    EditorHarness h (100, true, true);
    auto& e = *h.editor;
    auto lf = e.getCustomLookAndFeel();
    const juce::Font regular (lf->regularTypeface), bold (lf->boldTypeface), japanese (lf->japaneseTypeface);

    // Help texts: English in the regular face (warnings bold), Japanese in the Japanese face.
    juce::StringArray failures;
    for (const auto& [key, combined] : HelpTexts::table())
        for (const bool ja : { false, true })
            for (const auto& segment : HelpOverlay::parseHelpSegments (HelpOverlay::selectHelpLanguage (combined, ja)))
            {
                const auto& font = ja ? japanese : (segment.isWarning ? bold : regular);
                if (const auto missing = missingGlyphs (font, segment.text); missing.isNotEmpty())
                    failures.add (key + (ja ? " (ja)" : "") + ": " + missing);
            }

    // Everything the controls show (button and label texts, read-outs over the knobs' travel),
    // the menus' rows, and what the panels and the curve draw with units.
    juce::StringArray texts;
    collectTexts (e, texts);
    e.showSettingsMenu();
    collectItems (Access::settingsMenu (e).items, texts);
    e.showSettingsMenu();
    e.showPresetMenu();
    collectItems (Access::presetMenu (e).items, texts);
    e.showPresetMenu();
    texts.addArray ({ "-12 dB", "+18dB", "0dB", "dBFS", "-90 dBFS", "20 Hz", "1.500 kHz", "20k", "10k", "EDIT: L&R", "EDIT: M&S", "FFT: L+R", "FFT: M+S", "Mono", "Cal... 3.0s", "Ref Cal +6.2", "CPU", "GR", "LECF", "OFF", "100%", "Auto Input", "L>R", "R>L", "S>M", "M>S", "A > B", "B > A" });
    texts.removeEmptyStrings();
    texts.removeDuplicates (false);
    EXPECT_GT (texts.size(), 150);
    for (const auto& text : texts)
        for (const auto* font : { &regular, &bold })
            if (const auto missing = missingGlyphs (*font, text); missing.isNotEmpty())
                failures.add ("\"" + text + "\": " + missing);

    EXPECT_TRUE (failures.isEmpty()) << failures.joinIntoString ("\n");
}

TEST (GlyphCoverage, CharacterMapsOfTheEmbeddedFaces)
{
    // What the faces' own character maps say, against what they are known to hold: the Latin
    // face has Latin letters and no arrow or kana; the Japanese subset has kana and the arrow.
    EditorHarness h (100, false, true);
    auto lf = h.editor->getCustomLookAndFeel();
    auto* regular = dynamic_cast<FallbackTypeface*> (lf->regularTypeface.get());
    ASSERT_NE (regular, nullptr);
    EXPECT_FALSE (regular->fromFallback ('A'));
    EXPECT_FALSE (regular->fromFallback ('7'));
    EXPECT_TRUE (regular->fromFallback (0x2192)); // →
    EXPECT_TRUE (regular->fromFallback (0x3042)); // あ
    EXPECT_FALSE (regular->covers (0x1f600));     // no face has emoji
    // A fallback glyph is scaled to the primary face's em square: the arrow is about as wide
    // as the face's own wide letters, not half again larger.
    const juce::Font font (lf->regularTypeface);
    const float arrow = font.withHeight (100.0f).getStringWidthFloat (juce::String::charToString (0x2192));
    const float em = font.withHeight (100.0f).getStringWidthFloat ("M");
    EXPECT_GT (arrow, 0.5f * em);
    EXPECT_LT (arrow, 1.5f * em);
}
