#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace oxlade
{
/** The keyboard focus mark of the editor: a light ring around the focused control, painted over
    every panel so that no neighbour (the gain ring around a frequency knob, a panel overlaid on
    another) hides it. It shows once the keyboard is used in the editor (Tab, arrows, any key)
    and goes when the mouse is pressed there, as focus rings do on desktop systems. Inline text
    fields draw their own outline and get none. */
class FocusMark final : private juce::FocusChangeListener,
                        private juce::MouseListener,
                        private juce::KeyListener
{
public:
    static constexpr juce::uint32 ringColour = 0xff9fe0ff, haloColour = 0xff0a0a0a;

    explicit FocusMark (juce::Component& editor);
    ~FocusMark() override;

    /** Paints the mark in editor coordinates (called from the editor's paintOverChildren). */
    void paint (juce::Graphics&);

    /** The control marked now, or null. */
    juce::Component* marked() const;

    /** The ring's rectangle around a control, in editor coordinates (an ellipse inside it for knobs). */
    juce::Rectangle<float> ringArea (const juce::Component& control) const;

    bool isShown() const noexcept { return keyboardInUse; }

private:
    void globalFocusChanged (juce::Component*) override;
    void mouseDown (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    bool keyStateChanged (bool, juce::Component*) override;
    void refresh();
    float strokeWidth() const;

    juce::Component& editor;
    bool keyboardInUse = false;
    juce::Rectangle<int> lastArea;
};
} // namespace oxlade
