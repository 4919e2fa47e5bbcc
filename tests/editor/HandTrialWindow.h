#pragma once

#include "EditorTestAccess.h"

namespace oxlade::test
{
/** The editor in a window of its own, driven as the system drives it: mouse and key events
    enter through the window's peer and find their component by hit testing. With `framed`, the
    editor sits inside a window component of its own, as the standalone's window holds it: keys
    with no focused control then go to that window, not to the editor. */
struct Window
{
    EditorHarness h;
    OxladeEQEditor& editor;
    juce::Component frame;
    juce::int64 time = juce::Time::currentTimeMillis();

    explicit Window (int scalePercent = 100, bool curveExpanded = false, bool knobsVisible = true, bool framed = false)
        : h (scalePercent, curveExpanded, knobsVisible)
        , editor (*h.editor)
    {
        // The system pointer waits outside the window: the display server's own crossing and
        // motion events would otherwise interleave with the ones sent here.
        const auto area = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
        juce::Desktop::setMousePosition (area.getBottomRight() - juce::Point<int> (2, 2));
        editor.setTopLeftPosition (0, 0);
        auto& top = framed ? frame : static_cast<juce::Component&> (editor);
        if (framed)
        {
            frame.setBounds (editor.getBounds());
            frame.addAndMakeVisible (editor);
        }
        top.addToDesktop (0);
        top.setVisible (true);
        drainMessages();
    }

    ~Window()
    {
        if (editor.getParentComponent() == &frame)
            frame.removeChildComponent (&editor);
    }

    OxladeEQProcessor& processor() { return *h.processor; }
    juce::ComponentPeer& peer() { return *editor.getTopLevelComponent()->getPeer(); }

    void send (juce::Point<float> position, juce::ModifierKeys mods)
    {
        time = juce::jmax (time + 1, juce::Time::currentTimeMillis()); // after any event the server sent
        peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, time);
    }

    juce::Point<float> at (juce::Component& c, juce::Point<float> local) { return editor.getLocalPoint (&c, local); }
    juce::Point<float> centreOf (juce::Component& c) { return at (c, c.getLocalBounds().getCentre().toFloat()); }

    /** Moves there, presses and releases the left button `count` times (a double-click for 2). */
    void click (juce::Point<float> position, int count = 1, juce::ModifierKeys mods = {})
    {
        send (position, mods);
        for (int i = 0; i < count; ++i)
        {
            send (position, mods.withFlags (juce::ModifierKeys::leftButtonModifier));
            send (position, mods);
        }
        drainMessages();
    }

    void click (juce::Component& c, int count = 1) { click (centreOf (c), count); }

    /** Presses at `from`, moves to `to` in `steps` and releases there. */
    void drag (juce::Point<float> from, juce::Point<float> to, int steps = 8)
    {
        send (from, {});
        send (from, juce::ModifierKeys::leftButtonModifier);
        for (int i = 1; i <= steps; ++i)
            send (from + (to - from) * ((float) i / (float) steps), juce::ModifierKeys::leftButtonModifier);
        send (to, {});
        drainMessages();
    }

    void type (const juce::String& text)
    {
        for (auto ch : text)
            peer().handleKeyPress (juce::KeyPress (0, {}, ch));
    }

    void key (int keyCode, juce::ModifierKeys mods = {})
    {
        peer().handleKeyPress (juce::KeyPress (keyCode, mods, 0));
        drainMessages();
    }

    void undo() { key ('z', juce::ModifierKeys::commandModifier); }
    void redo() { key ('z', juce::ModifierKeys (juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier)); }
};
} // namespace oxlade::test
