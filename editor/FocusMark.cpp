#include "editor/FocusMark.h"

#include "editor/CustomLookAndFeel.h"
#include "editor/KnobComponent.h"

namespace oxlade
{
FocusMark::FocusMark (juce::Component& e)
    : editor (e)
{
    juce::Desktop::getInstance().addFocusChangeListener (this);
    editor.addMouseListener (this, true);
    editor.addKeyListener (this);
}

FocusMark::~FocusMark()
{
    editor.removeKeyListener (this);
    editor.removeMouseListener (this);
    juce::Desktop::getInstance().removeFocusChangeListener (this);
}

juce::Component* FocusMark::marked() const
{
    if (!keyboardInUse)
        return nullptr;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr || !editor.isParentOf (focused) || !focused->isShowing() || dynamic_cast<juce::TextEditor*> (focused) != nullptr)
        return nullptr;
    return focused;
}

float FocusMark::strokeWidth() const { return juce::jmax (1.5f, 2.0f * (float) editor.getWidth() / 1140.0f); }

juce::Rectangle<float> FocusMark::ringArea (const juce::Component& control) const
{
    const auto area = editor.getLocalArea (&control, control.getLocalBounds()).toFloat();
    if (auto* knob = dynamic_cast<const KnobComponent*> (&control))
    {
        float d = juce::jmin (area.getWidth(), area.getHeight());
        // A frequency knob sits inside its gain knob's ring, on the same square: its mark rings
        // its own cap, the gain knob's the whole.
        if (knob->knobType == KnobComponent::frequencyType && CustomLookAndFeel::flag (*knob, "concentricHit"))
            d *= 0.55f;
        return area.withSizeKeepingCentre (d, d).reduced (0.5f * strokeWidth());
    }
    return area.reduced (0.5f * strokeWidth());
}

void FocusMark::paint (juce::Graphics& g)
{
    auto* control = marked();
    if (control == nullptr)
        return;
    const auto ring = ringArea (*control);
    const float w = strokeWidth();
    const bool round = dynamic_cast<KnobComponent*> (control) != nullptr;
    // A dark halo under a light line: visible on the dark panels and on lit controls alike.
    for (const auto& [colour, width] : { std::pair{ juce::Colour (haloColour).withAlpha (0.8f), 2.0f * w }, std::pair{ juce::Colour (ringColour), w } })
    {
        g.setColour (colour);
        if (round)
            g.drawEllipse (ring, width);
        else
            g.drawRoundedRectangle (ring, 3.0f * w, width);
    }
}

void FocusMark::refresh()
{
    juce::Rectangle<int> area;
    if (auto* control = marked())
        area = ringArea (*control).expanded (2.0f * strokeWidth()).getSmallestIntegerContainer();
    if (area == lastArea)
        return;
    editor.repaint (lastArea);
    editor.repaint (area);
    lastArea = area;
}

void FocusMark::globalFocusChanged (juce::Component*) { refresh(); }

void FocusMark::mouseDown (const juce::MouseEvent&)
{
    keyboardInUse = false;
    refresh();
}

bool FocusMark::keyPressed (const juce::KeyPress&, juce::Component*)
{
    keyboardInUse = true;
    refresh();
    return false; // the key goes on to the editor and the window (Tab moves the focus)
}

bool FocusMark::keyStateChanged (bool, juce::Component*)
{
    // A key taken by the focused control (an arrow on a knob) never reaches keyPressed here.
    if (!keyboardInUse)
    {
        keyboardInUse = true;
        refresh();
    }
    return false;
}
} // namespace oxlade
