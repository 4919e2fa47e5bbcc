/*
 * Supplies the editor's colours, its embedded typefaces, and custom drawing for buttons, combo
 * boxes, file-browser rows and alert windows. The constructor sets the colour ids and takes three
 * typefaces from a per-process cache built once from embedded resources. Fonts then come through
 * makeFont, which falls back to the default font when a face is missing. Sizes scale either with
 * the top-level width against 1140 pixels (fontHeightFor) or with uiScale (scaledHeight), both
 * with a floor of 9. Components choose drawing styles through boolean properties and a
 * "fontHeightOverride" value, and alert windows this look styles are tracked so the destructor can
 * delete any still open.
 */
#include "editor/CustomLookAndFeel.h"

#include "core/Resources.h"
#include "editor/FallbackTypeface.h"

#include <cmath>

namespace oxlade
{
namespace
{
    // An absent or zero-sized resource yields an empty Face, which withFallback turns into a null
    // typeface. The coverage is built from the same bytes and tells the fallback which characters
    // this face lacks.
    FallbackTypeface::Face loadFace (const char* resourceName)
    {
        const auto resource = getEmbeddedResource (resourceName);
        if (resource.data == nullptr || resource.size == 0)
            return {};
        return { juce::Typeface::createSystemTypefaceFor (resource.data, resource.size), CharacterCoverage (resource.data, resource.size) };
    }

    /** The face, drawing what it lacks from the other face; null when the face is missing. */
    juce::Typeface::Ptr withFallback (const FallbackTypeface::Face& face, const FallbackTypeface::Face& other)
    {
        // A missing primary face gives no typeface at all, even if the other face loaded.
        if (face.typeface == nullptr)
            return nullptr;
        return new FallbackTypeface (face, other);
    }

    // Any member may be null when its resource did not load.
    struct EmbeddedFaces
    {
        juce::Typeface::Ptr regular, bold, japanese;
    };

    /** The embedded faces, decoded once per process and shared by every editor (a typeface keeps
        its own copy of the font data: the Japanese face alone is 1.7 MB). Every face draws the
        characters it lacks from another embedded face: the Latin faces their arrows, signs and
        Japanese from the Japanese face, the Japanese subset its missing Latin punctuation from the
        regular face. */
    const EmbeddedFaces& embeddedFaces()
    {
        // A function-local static, so it is built once on first use and every later editor gets
        // the same pointers. Each FallbackTypeface is made from the raw loaded Faces, not from the
        // wrapped results, so regular and Japanese can fall back on each other without forming a
        // cycle.
        static const EmbeddedFaces faces = [] {
            const auto regular = loadFace (CustomLookAndFeel::regularFontResource), bold = loadFace (CustomLookAndFeel::boldFontResource),
                       japanese = loadFace (CustomLookAndFeel::japaneseFontResource);
            return EmbeddedFaces{ withFallback (regular, japanese), withFallback (bold, japanese), withFallback (japanese, regular) };
        }();
        return faces;
    }

    /** Fills the top 40 % of r with a vertical gradient from colour (at alpha) to transparent. */
    void fillSheen (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour colour, float alpha, float cornerRadius)
    {
        // The gradient runs from the given alpha at the top to fully transparent 40 % of the way
        // down, and only that strip is filled, with the same corner radius, so the sheen stays
        // inside the rounded shape.
        const float bottom = r.getY() + r.getHeight() * 0.4f;
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (alpha), 0.0f, r.getY(), colour.withAlpha (0.0f), 0.0f, bottom, false));
        g.fillRoundedRectangle (r.withHeight (r.getHeight() * 0.4f), cornerRadius);
    }
} // namespace

// These are defaults only; a colour set on a component itself takes precedence.
CustomLookAndFeel::CustomLookAndFeel()
{
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff141414));
    setColour (juce::Slider::thumbColourId, juce::Colour (accentBlue));
    setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (accentBlue));
    setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xffa4a7b4));
    setColour (juce::Label::textColourId, juce::Colour (textWhite));
    setColour (juce::TextButton::buttonColourId, juce::Colour (darkGrey));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (accentBlue));
    setColour (juce::TextButton::textColourOffId, juce::Colour (textWhite));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xff0f0f0f));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (darkGrey));
    setColour (juce::ComboBox::textColourId, juce::Colour (textWhite));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (darkGrey));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (accentBlue));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff0d0d0d));
    setColour (juce::PopupMenu::textColourId, juce::Colour (textWhite));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (accentBlue));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff0f0f0f));

    // The pointers are shared, so every instance draws with the same decoded faces.
    const auto& faces = embeddedFaces();
    regularTypeface = faces.regular;
    boldTypeface = faces.bold;
    japaneseTypeface = faces.japanese;
}

//==============================================================================
juce::Font CustomLookAndFeel::makeFont (juce::Typeface::Ptr typeface, float height)
{
    // A null typeface degrades to the default font at the requested height rather than failing.
    if (typeface != nullptr)
        return juce::Font (typeface).withHeight (height);
    return juce::Font (height);
}

// The height is the top-level width over 1140 times base, clamped to 9..20, and
// "fontHeightOverride" replaces base. Example: in a 570-pixel window with an override of 14, 0.5 ×
// 14 = 7 is raised to 9. With a null component the factor stays 1.
float CustomLookAndFeel::fontHeightFor (const juce::Component* component, float base)
{
    float factor = 1.0f;
    if (component != nullptr)
    {
        if (const auto* top = component->getTopLevelComponent())
            factor = (float) top->getWidth() / 1140.0f;
        if (const auto* value = component->getProperties().getVarPointer ("fontHeightOverride"))
            base = (float) static_cast<double> (*value);
    }
    return juce::jlimit (9.0f, 20.0f, factor * base);
}

// Static so any component can ask for a font. The embedded face is used only when the component's
// look is this class and has the face; otherwise it falls back to the default font.
juce::Font CustomLookAndFeel::regularFontFor (const juce::Component& component, float height)
{
    if (auto* lf = dynamic_cast<CustomLookAndFeel*> (&component.getLookAndFeel()); lf != nullptr && lf->regularTypeface != nullptr)
        return makeFont (lf->regularTypeface, height);
    return juce::Font (height);
}

juce::Font CustomLookAndFeel::boldFontFor (const juce::Component& component, float height)
{
    // A missing bold face falls back to the regular face before the default font.
    if (auto* lf = dynamic_cast<CustomLookAndFeel*> (&component.getLookAndFeel()); lf != nullptr && lf->boldTypeface != nullptr)
        return makeFont (lf->boldTypeface, height);
    return regularFontFor (component, height);
}

// An absent property reads as false.
bool CustomLookAndFeel::flag (const juce::Component& component, const juce::Identifier& property)
{
    return (bool) component.getProperties().getWithDefault (property, false);
}

// Follows uiScale rather than a component's width, with the same 9-pixel floor as fontHeightFor.
float CustomLookAndFeel::scaledHeight (float base, float maximum) const
{
    return juce::jlimit (9.0f, maximum, uiScale * base);
}

//==============================================================================
juce::Font CustomLookAndFeel::getTextButtonFont (juce::TextButton& button, int)
{
    // Buttons inside an alert window are sized by uiScale, capped at 18, instead of by
    // fontHeightFor, whose factor comes from the top-level component's width, and that width need
    // not be the editor's for an alert.
    if (button.findParentComponentOfClass<juce::AlertWindow>() != nullptr)
        return makeFont (regularTypeface, scaledHeight (12.0f, 18.0f));
    return makeFont (regularTypeface, fontHeightFor (&button, 12.0f));
}

// Entries whose window has already gone read as null, and deleting null does nothing, so only
// windows still open are destroyed.
CustomLookAndFeel::~CustomLookAndFeel()
{
    // A box still open would draw with a look that is gone.
    for (auto& alert : styledAlerts)
        delete alert.getComponent(); // its modal entry notices the deletion
}

juce::AlertWindow* CustomLookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message, const juce::String& button1, const juce::String& button2, const juce::String& button3, juce::MessageBoxIconType iconType, int numButtons, juce::Component* associatedComponent)
{
    // Windows the framework creates are styled and registered through the same path as windows
    // styled directly.
    auto* window = LookAndFeel_V4::createAlertWindow (title, message, button1, button2, button3, iconType, numButtons, associatedComponent);
    styleAlertWindow (*window);
    return window;
}

void CustomLookAndFeel::styleAlertWindow (juce::AlertWindow& window)
{
    // Dead entries are pruned before each addition, so the list does not keep growing as windows
    // close.
    styledAlerts.removeIf ([] (auto& a) { return a == nullptr; });
    styledAlerts.add (&window);
    window.setLookAndFeel (this);
    window.setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff0a0a0a).withAlpha (0.95f));
    window.setColour (juce::AlertWindow::textColourId, juce::Colour (textWhite));
    window.setColour (juce::AlertWindow::outlineColourId, juce::Colour (dividerGrey));
    // Only buttons present at this moment are recoloured; a button added later keeps the look's
    // defaults.
    for (auto* child : window.getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*> (child))
        {
            b->setColour (juce::TextButton::buttonColourId, juce::Colour (darkGrey));
            b->setColour (juce::TextButton::textColourOffId, juce::Colour (accentBlue));
        }
}

// Rows have a 32-pixel icon column. Above 450 pixels wide, files (not folders) also get size and
// date columns at 70 % and 80 % of the width: at 600 pixels, the name spans 32..420, the size
// 420..472 and the date 480..592.
void CustomLookAndFeel::drawFileBrowserRow (juce::Graphics& g, int width, int height, const juce::File&, const juce::String& filename, juce::Image* icon, const juce::String& fileSizeDescription, const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected, int, juce::DirectoryContentsDisplayComponent& dcc)
{
    // The framework's row, with the text in the embedded faces.
    auto* list = dynamic_cast<juce::Component*> (&dcc);
    // Colours come from the list component when the display is one, else from this look.
    auto colour = [&] (int id) { return list != nullptr ? list->findColour (id) : findColour (id); };
    if (isItemSelected)
        g.fillAll (colour (juce::DirectoryContentsDisplayComponent::highlightColourId));
    constexpr int x = 32;
    if (icon != nullptr && icon->isValid())
        g.drawImageWithin (*icon, 2, 2, x - 4, height - 4, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, false);
    else if (auto* d = isDirectory ? getDefaultFolderImage() : getDefaultDocumentFileImage())
        d->drawWithin (g, juce::Rectangle<float> (2.0f, 2.0f, x - 4.0f, (float) height - 4.0f), juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);

    g.setColour (colour (isItemSelected ? juce::DirectoryContentsDisplayComponent::highlightedTextColourId : juce::DirectoryContentsDisplayComponent::textColourId));
    g.setFont (makeFont (regularTypeface, (float) height * 0.7f));
    if (width > 450 && !isDirectory)
    {
        const auto sizeX = juce::roundToInt ((float) width * 0.7f), dateX = juce::roundToInt ((float) width * 0.8f);
        g.drawFittedText (filename, x, 0, sizeX - x, height, juce::Justification::centredLeft, 1);
        g.setFont (makeFont (regularTypeface, (float) height * 0.5f));
        g.setColour (juce::Colours::darkgrey);
        g.drawFittedText (fileSizeDescription, sizeX, 0, dateX - sizeX - 8, height, juce::Justification::centredRight, 1);
        g.drawFittedText (fileTimeDescription, dateX, 0, width - 8 - dateX, height, juce::Justification::centredRight, 1);
    }
    else
        g.drawFittedText (filename, x, 0, width - x, height, juce::Justification::centredLeft, 1);
}

void CustomLookAndFeel::layoutFileBrowserComponent (juce::FileBrowserComponent& browser, juce::DirectoryContentsDisplayComponent* list, juce::FilePreviewComponent* preview, juce::ComboBox* currentPathBox, juce::TextEditor* filenameBox, juce::Button* goUpButton)
{
    LookAndFeel_V4::layoutFileBrowserComponent (browser, list, preview, currentPathBox, filenameBox, goUpButton);
    // The name being typed, in a face that has its characters.
    if (filenameBox != nullptr)
    {
        // The height is 60 % of the box, at least 12. applyFontToAllText also changes text already
        // typed, which setFont alone leaves as it was.
        filenameBox->setFont (makeFont (regularTypeface, juce::jmax (12.0f, 0.6f * (float) filenameBox->getHeight())));
        filenameBox->applyFontToAllText (filenameBox->getFont());
    }
}

void CustomLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&, juce::TextLayout& textLayout)
{
    constexpr float cornerSize = 4.0f;
    // The window lays its text out from x = 80 (the icon's column, when there is an icon) and
    // y = 30, as the framework's own look draws it.
    constexpr int iconColumn = 80, textTop = 30;
    // The outline is stroked on the full bounds, and the background then fills a one-pixel inset
    // over it, which leaves only the outer edge of the stroke visible.
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);
    const auto bounds = alert.getLocalBounds().reduced (1);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    int textLeft = bounds.getX();
    if (const auto type = alert.getAlertType(); type != juce::MessageBoxIconType::NoIcon)
    {
        textLeft += iconColumn;
        const float size = 44.0f;
        // A 44-pixel icon centred in the 80-pixel column: x = (80 − 44) / 2 = 18, top at 30, level
        // with the text.
        const auto box = juce::Rectangle<float> (size, size).withPosition (0.5f * ((float) iconColumn - size), (float) textTop);
        juce::Path shape;
        juce::juce_wchar character = '?';
        juce::Colour colour (accentBlue);
        // A warning gets a rounded triangle marked '!' in its own colour; info gets a circle with
        // 'i'; every other type gets a circle with '?'.
        if (type == juce::MessageBoxIconType::WarningIcon)
        {
            shape.addTriangle (box.getCentreX(), box.getY(), box.getRight(), box.getBottom(), box.getX(), box.getBottom());
            shape = shape.createPathWithRoundedCorners (4.0f);
            character = '!';
            colour = juce::Colour (0xffe53935);
        }
        else
        {
            shape.addEllipse (box);
            character = type == juce::MessageBoxIconType::InfoIcon ? 'i' : '?';
        }
        g.setColour (colour.withAlpha (0.85f));
        g.fillPath (shape);
        // The mark sits low in a triangle, where it is widest.
        const auto markArea = type == juce::MessageBoxIconType::WarningIcon ? box.withTrimmedTop (0.3f * size) : box;
        g.setColour (juce::Colour (textWhite));
        g.setFont (makeFont (boldTypeface, 0.55f * size));
        g.drawText (juce::String::charToString (character), markArea, juce::Justification::centred, false);
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The text fills the rest of the width right of textLeft, leaving the button row's height plus
    // 20 pixels free at the bottom.
    textLayout.draw (g, juce::Rectangle<int> (textLeft, textTop, bounds.getWidth() - (textLeft - bounds.getX()), bounds.getHeight() - getAlertWindowButtonHeight() - 20).toFloat());
}

juce::Font CustomLookAndFeel::getAlertWindowTitleFont() { return makeFont (regularTypeface, scaledHeight (12.0f, 18.0f)); }
juce::Font CustomLookAndFeel::getAlertWindowMessageFont() { return makeFont (regularTypeface, scaledHeight (12.0f, 18.0f)); }
juce::Font CustomLookAndFeel::getAlertWindowFont() { return makeFont (regularTypeface, scaledHeight (12.0f, 18.0f)); }

juce::Font CustomLookAndFeel::getPopupMenuFont() { return makeFont (regularTypeface, scaledHeight (14.0f, 20.0f)); }

void CustomLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    LookAndFeel_V4::getIdealPopupMenuItemSize (text, isSeparator, standardMenuItemHeight, idealWidth, idealHeight);
    // Separators keep the framework's height; item rows grow to at least 1.4 times the menu font,
    // so a 20-pixel font gives 28-pixel rows.
    if (!isSeparator)
        idealHeight = juce::jmax (idealHeight, (int) std::ceil (getPopupMenuFont().getHeight() * 1.4f));
}

juce::Font CustomLookAndFeel::getComboBoxFont (juce::ComboBox& box) { return makeFont (regularTypeface, fontHeightFor (&box, 12.0f)); }

juce::PopupMenu::Options CustomLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    auto options = LookAndFeel_V4::getOptionsForComboBoxPopupMenu (box, label);
    // The menu opens inside the plug-in window rather than as a desktop window of its own.
    if (auto* top = box.getTopLevelComponent(); top != nullptr && top != &box)
        options = options.withParentComponent (top);
    return options;
}

juce::Font CustomLookAndFeel::getLabelFont (juce::Label& label)
{
    const juce::Component* sizedBy = &label;
    // A combo box's text label is sized by the box, so the box's "fontHeightOverride" also governs
    // its shown text.
    if (auto* box = dynamic_cast<juce::ComboBox*> (label.getParentComponent()))
        sizedBy = box;
    return makeFont (regularTypeface, fontHeightFor (sizedBy, 12.0f));
}

void CustomLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down)
{
    const auto text = button.getButtonText();
    // An empty string yields 0 here and takes the framework's path.
    const auto first = text[0];
    if (first != 0x25b2 && first != 0x25bc) // ▲ ▼
    {
        LookAndFeel_V4::drawButtonText (g, button, highlighted, down);
        return;
    }

    // The fold buttons' arrows: the Play typeface has no geometric shapes, so the arrow is drawn
    // as a triangle in front of the rest of the text, the two centred together.
    const auto font = getTextButtonFont (button, button.getHeight());
    const auto rest = text.substring (1);
    const float h = font.getHeight();
    const float arrowWidth = 0.62f * h, arrowHeight = 0.5f * h;
    const float total = arrowWidth + font.getStringWidthFloat (rest);
    const float x = ((float) button.getWidth() - total) * 0.5f;
    const float cy = (float) button.getHeight() * 0.5f;

    const auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId)
                            .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);
    g.setColour (colour);
    juce::Path arrow;
    // An up arrow has its base below the centre line and its apex above it; the down arrow mirrors
    // this.
    if (first == 0x25b2)
        arrow.addTriangle (x, cy + arrowHeight * 0.5f, x + arrowWidth, cy + arrowHeight * 0.5f, x + arrowWidth * 0.5f, cy - arrowHeight * 0.5f);
    else
        arrow.addTriangle (x, cy - arrowHeight * 0.5f, x + arrowWidth, cy - arrowHeight * 0.5f, x + arrowWidth * 0.5f, cy + arrowHeight * 0.5f);
    g.fillPath (arrow);

    g.setFont (font);
    g.drawText (rest, juce::Rectangle<float> (x + arrowWidth, 0.0f, (float) button.getWidth(), (float) button.getHeight()), juce::Justification::centredLeft, false);
}

//==============================================================================
void CustomLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY, int buttonW, int buttonH, juce::ComboBox& box)
{
    // Inset by half a pixel so a one-pixel stroke lands on pixel centres; a zero-sized box does
    // not produce a negative size.
    const juce::Rectangle<float> r (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0));
    const juce::Colour grey (darkGrey);

    g.setColour (grey.withAlpha (0.18f));
    g.fillRoundedRectangle (r, 4.0f);
    fillSheen (g, r, grey, 0.1f, 4.0f);

    g.setColour (box.findColour (juce::ComboBox::outlineColourId).withAlpha (0.85f));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);

    const float cx = (float) buttonX + (float) buttonW * 0.5f;
    const float cy = (float) buttonY + (float) buttonH * 0.5f;
    juce::Path arrow;
    // The arrow grows with the window (its 100 % size at smaller scales).
    const float k = juce::jmax (1.0f, uiScale);
    arrow.addTriangle (cx - 4.0f * k, cy - 2.0f * k, cx + 4.0f * k, cy - 2.0f * k, cx, cy + 3.2f * k);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId));
    g.fillPath (arrow);
}

//==============================================================================
void CustomLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour, bool highlighted, bool down)
{
    // r is inset half a pixel for fills and outer strokes, inner a full pixel for the inner
    // outline. The styles are checked in order (slide, noBorder, vintage, default) and the first
    // flag set wins. Only noBorder and vintage use base; the other two take their colours from the
    // button.
    const auto bounds = button.getLocalBounds().toFloat();
    const juce::Rectangle<float> r (bounds.getX() + 0.5f, bounds.getY() + 0.5f, juce::jmax (bounds.getWidth() - 1.0f, 0.0f), juce::jmax (bounds.getHeight() - 1.0f, 0.0f));
    const juce::Rectangle<float> inner (bounds.getX() + 1.0f, bounds.getY() + 1.0f, juce::jmax (bounds.getWidth() - 2.0f, 0.0f), juce::jmax (bounds.getHeight() - 2.0f, 0.0f));
    const bool on = button.getToggleState();
    const bool enabled = button.isEnabled();

    auto base = on ? button.findColour (juce::TextButton::buttonOnColourId) : backgroundColour;
    if (down)
        base = base.darker (0.2f);
    else if (highlighted)
        base = base.brighter (0.15f);
    if (!enabled)
        base = base.withMultipliedSaturation (0.12f).darker (0.45f);

    if (flag (button, "slideToggleButton"))
    {
        g.setColour (juce::Colour (0xff1a1c24));
        g.fillRoundedRectangle (r, 4.0f);

        const auto t = button.findColour (juce::TextButton::textColourOffId);
        const float ta = t.getFloatAlpha();
        g.setColour (t.withAlpha (ta * 0.1f));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (t.withAlpha (ta * 0.4f));
        g.drawRoundedRectangle (inner, 4.0f, 1.0f);

        // Off and not hovered: only the track and its faint outline are drawn.
        if (!on && !highlighted)
            return;

        const auto c = on ? button.findColour (juce::TextButton::buttonOnColourId) : t;
        const float a = c.getFloatAlpha();
        g.setColour (c.withAlpha (on ? 0.18f : a * 0.16f));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (c.withAlpha (on ? 0.7f : a * 0.55f));
        g.drawRoundedRectangle (inner, 4.0f, 1.0f);
        fillSheen (g, r, c, on ? 0.1f : a * 0.1f, 4.0f);
        return;
    }

    if (flag (button, "noBorder"))
    {
        g.setColour (base);
        g.fillRect (bounds);
        if (!flag (button, "noTopDivider"))
        {
            g.setColour (juce::Colour (dividerGrey));
            g.drawLine (bounds.getX(), bounds.getY() + 0.5f, bounds.getRight(), bounds.getY() + 0.5f, 1.0f);
        }
        return;
    }

    if (flag (button, "vintageButton"))
    {
        // The off state is darkened further and gets a 1.4-pixel shadow offset against 1.7 when
        // on.
        if (!on)
            base = base.darker (0.32f);
        const float offset = on ? 1.7f : 1.4f;

        g.setColour (juce::Colours::black.withAlpha (0.26f));
        g.fillRoundedRectangle (r.translated (1.0f, offset), 3.0f);

        g.setGradientFill (juce::ColourGradient (base.brighter (on ? 0.2f : 0.14f), r.getX(), r.getY(), base.darker (on ? 0.25f : 0.34f), r.getRight(), r.getBottom(), false));
        g.fillRoundedRectangle (r, 3.0f);

        g.setColour (on ? base.brighter (0.35f).withAlpha (0.72f) : base.brighter (0.3f).withAlpha (0.48f));
        g.drawLine (r.getX() + 2.0f, r.getY() + 1.0f, r.getRight() - 2.0f, r.getY() + 1.0f, 1.0f);

        if (on)
        {
            g.setColour (juce::Colour (0xff8fd8ff).withAlpha (0.2f));
            g.drawRoundedRectangle (r.expanded (0.8f), 3.0f, 1.0f);
        }

        g.setColour (juce::Colour (dividerGrey).darker (0.35f));
        g.drawRoundedRectangle (r, 3.0f, 1.0f);
        return;
    }

    // Default style: colours come from the button's colour ids, not the passed background.
    juce::Colour c;
    float fillAlpha, outlineAlpha;
    if (on)
    {
        c = button.findColour (juce::TextButton::buttonOnColourId).brighter (0.12f);
        fillAlpha = 0.58f;
        outlineAlpha = 1.0f;
    }
    else
    {
        c = flag (button, "blueBorder") ? juce::Colour (accentBlue) : button.findColour (juce::TextButton::buttonColourId);
        fillAlpha = 0.18f;
        outlineAlpha = 0.7f;
    }
    // Pressing adds 0.14 and hovering 0.07 to the fill alpha, capped at 0.88: an off button
    // hovered goes from 0.18 to 0.25. Disabled overrides both, whatever the press state.
    if (down)
    {
        fillAlpha = juce::jmin (fillAlpha + 0.14f, 0.88f);
        outlineAlpha = 0.9f;
    }
    else if (highlighted)
    {
        fillAlpha = juce::jmin (fillAlpha + 0.07f, 0.88f);
        outlineAlpha = 1.0f;
    }
    if (!enabled)
    {
        c = c.withMultipliedSaturation (0.2f);
        fillAlpha = 0.07f;
        outlineAlpha = 0.3f;
    }

    g.setColour (c.withAlpha (fillAlpha));
    g.fillRoundedRectangle (r, 4.0f);
    fillSheen (g, r, c, 0.1f, 4.0f);
    g.setColour (c.withAlpha (outlineAlpha));
    g.drawRoundedRectangle (inner, 4.0f, 1.0f);
}
} // namespace oxlade
