/*
 * A compact drag field that edits one parameter. The parameter's normalised value is shown, except
 * during a mouse drag, when displayValue holds the value just set. Each edit path (drag, wheel,
 * arrow keys, reset, typed text, accessibility) wraps setValueNotifyingHost in a begin/end change
 * gesture. A double-click on the number opens a child TextEditor. Return, focus loss or the
 * dismisser commit it; Escape cancels it, as does a commit after the settings generation has
 * changed. The editor is destroyed asynchronously so it never dies inside its own callback.
 */
#include "editor/DragValue.h"
#include "editor/ParameterEdits.h"

namespace oxlade
{
DragValue::DragValue (juce::RangedAudioParameter& p, juce::String n, juce::Colour accent, int d)
    : parameter (p)
    , name (std::move (n))
    , accentColour (accent)
    , decimals (d)
{
    // maxValue scales the fill bar in paint. A range whose top real value is zero or below falls
    // back to 1, so t = r / maxValue never divides by zero or flips sign.
    const float top = parameter.convertFrom0to1 (1.0f);
    maxValue = top > 0.0f ? top : 1.0f;
    // The attachment only repaints when the parameter changes from elsewhere, and it has no undo
    // manager. sendInitialUpdate runs that callback once now.
    watcher = std::make_unique<juce::ParameterAttachment> (
        parameter, [this] (float) { repaint(); }, nullptr);
    watcher->sendInitialUpdate();
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    setWantsKeyboardFocus (true);
    setTitle (parameter.getName (64));
}

DragValue::~DragValue()
{
    // The dismisser was built with a reference to the editor, so it is released before the editor.
    dismisser.reset();
    valueEditor.reset();
}

juce::Font DragValue::font() const
{
    return typeface != nullptr ? juce::Font (typeface).withHeight (fontHeight) : juce::Font (fontHeight);
}

int DragValue::nameWidth() const
{
    // With width 100 and fontHeight 12: margin 11, inner 78, name 41 (0.52 × 78 rounded), so
    // valueArea is x 52, width 37.
    const int inner = juce::jmax (getWidth() - 2 * margin(), 0);
    return juce::jmin (inner, juce::roundToInt (0.52 * inner));
}

juce::Rectangle<int> DragValue::valueArea() const
{
    const int inner = juce::jmax (getWidth() - 2 * margin(), 0);
    const int n = nameWidth();
    return { margin() + n, 0, inner - n, getHeight() };
}

float DragValue::realValue() const
{
    // During a drag the value just set is shown, not a value read back from the parameter.
    const float v = dragging ? displayValue : parameter.getValue();
    return parameter.convertFrom0to1 (v);
}

juce::String DragValue::valueText() const
{
    const float r = realValue();
    // Values at or below 0.0001 count as off.
    return r <= 0.0001f ? juce::String ("OFF") : juce::String (r, decimals);
}

void DragValue::mouseDown (const juce::MouseEvent& e)
{
    // This is checked before the enabled test, so a disabled field still reaches onRightClick.
    if (e.mods.isRightButtonDown() || e.mods.isCtrlDown())
    {
        if (onRightClick)
            onRightClick (e);
        return;
    }
    if (!isEnabled())
        return;
    moved = false;
    // This gesture is ended in mouseUp; the dragging flag makes mouseDrag and mouseUp ignore
    // presses that never began one.
    parameter.beginChangeGesture();
    startValue = displayValue = parameter.getValue();
    dragging = true;
    dragStart = lastDragPosition = e.position;
    dragFine = e.mods.isShiftDown();
}

void DragValue::mouseDrag (const juce::MouseEvent& e)
{
    if (!dragging)
        return;
    // Movement past 3 pixels marks this gesture as a drag, so a following double-click outside the
    // number does not reset the value.
    if (e.position.getDistanceFrom (dragStart) > 3.0f)
        moved = true;
    // A tenth as fast with Shift; when Shift changes, the drag goes on from the value reached
    // (the move since the last event at the new speed).
    const bool fine = e.mods.isShiftDown();
    if (fine != dragFine)
    {
        dragFine = fine;
        dragStart = lastDragPosition;
        startValue = displayValue;
    }
    lastDragPosition = e.position;
    // The larger of the horizontal and upward moves is used, at 0.005 per pixel, so 200 pixels
    // cover the range. For example, 40 pixels up from 0.3 gives 0.5, or 0.32 with Shift.
    const float dx = e.position.x - dragStart.x, dy = dragStart.y - e.position.y;
    const float delta = std::abs (dx) > std::abs (dy) ? dx : dy;
    const float value = juce::jlimit (0.0f, 1.0f, startValue + 0.005f * delta * (fine ? 0.1f : 1.0f));
    parameter.setValueNotifyingHost (value);
    displayValue = value;
    repaint();
}

void DragValue::mouseUp (const juce::MouseEvent&)
{
    if (!dragging)
        return;
    // This is read by mouseDoubleClick, which arrives after this press's mouseUp.
    lastGestureWasDrag = moved;
    dragging = false;
    parameter.endChangeGesture();
    repaint();
}

void DragValue::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (!isEnabled())
        return;
    // A double-click on the number always opens the entry, even after a drag. Elsewhere it resets
    // to the default, but only if the press was not a drag.
    if (valueArea().contains (e.getPosition()))
    {
        openValueEditor (e.mouseDownTime);
        return;
    }
    if (lastGestureWasDrag)
        return;
    const float def = parameter.getDefaultValue();
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (def);
    parameter.endChangeGesture();
    // startValue and displayValue follow the reset so a later drag starts from the default.
    startValue = displayValue = def;
    repaint();
}

bool DragValue::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    int dir = 0;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        dir = 1;
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        dir = -1;
    if (dir == 0 || !isEnabled())
        return false;
    // The step is in normalised units: 1 % of the range, or 0.1 % with Shift.
    const float step = key.getModifiers().isShiftDown() ? 0.001f : 0.01f;
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, parameter.getValue() + (float) dir * step));
    parameter.endChangeGesture();
    // Screen readers are told the value changed, because keyboard users get no other feedback.
    if (auto* h = getAccessibilityHandler())
        h->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    return true;
}

void DragValue::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (!isEnabled() || dragging)
        return;
    // A dominant horizontal scroll counts negated; a reversed wheel flips the sign. For example,
    // deltaY 0.2 gives a step of 0.01, or 0.001 with Shift.
    const float amount = (std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY) * (wheel.isReversed ? -1.0f : 1.0f);
    if (amount == 0.0f)
        return;
    // About a hundredth of the range per notch (as the arrow keys step), a tenth of that with
    // Shift.
    const float step = amount * 0.05f * (e.mods.isShiftDown() ? 0.1f : 1.0f);
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, parameter.getValue() + step));
    parameter.endChangeGesture();
    // displayValue is resynced from the parameter after the limit is applied.
    displayValue = parameter.getValue();
    repaint();
}

void DragValue::enablementChanged()
{
    setMouseCursor (isEnabled() ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
    repaint();
}

void DragValue::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    // The half-pixel inset keeps one-pixel strokes on whole pixels.
    const juce::Rectangle<float> rect (0.5f, 0.5f, (float) juce::jmax (bounds.getWidth() - 1, 0), (float) juce::jmax (bounds.getHeight() - 1, 0));
    const float r = realValue();
    // The fill fraction is of the real value. For example, with a top of 20, a value of 5 fills a
    // quarter of the width.
    const float t = juce::jlimit (0.0f, 1.0f, r / maxValue);
    const bool off = r <= 0.0001f;

    g.setColour (juce::Colour (0xff121220));
    g.fillRoundedRectangle (rect, 4.0f);
    if (t > 0.001f)
    {
        // The clip keeps the rounded fill inside the component bounds.
        juce::Graphics::ScopedSaveState save (g);
        g.reduceClipRegion (bounds);
        g.setColour (accentColour.withAlpha (0.15f));
        g.fillRoundedRectangle (rect.withWidth (rect.getWidth() * t), 4.0f);
    }
    const auto outline = juce::Rectangle<float> (rect.getX() + 0.5f, rect.getY() + 0.5f, juce::jmax (rect.getWidth() - 1.0f, 0.0f), juce::jmax (rect.getHeight() - 1.0f, 0.0f));
    g.setColour (off ? juce::Colour (0xff2a2c36) : accentColour.withAlpha (0.55f));
    g.drawRoundedRectangle (outline, 4.0f, 1.0f);

    g.setFont (font());
    const int d = margin();
    const int n = nameWidth();
    g.setColour (off ? juce::Colour (0xfff0f0f0).withAlpha (0.5f) : accentColour);
    g.drawText (name, d, 0, n, getHeight(), juce::Justification::centredLeft, false);
    g.setColour (juce::Colour (0xfff0f0f0).withAlpha (off ? 0.5f : 1.0f));
    g.drawText (valueText(), valueArea(), juce::Justification::centredRight, false);

    // The dim overlay is drawn last so it covers text and bar alike.
    if (!isEnabled() || (bool) getProperties().getWithDefault ("visuallyDisabled", false))
    {
        g.setColour (juce::Colours::black.withAlpha (0.55f));
        g.fillRoundedRectangle (rect, 4.0f);
    }
    if (hasKeyboardFocus (false))
    {
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.drawRoundedRectangle (rect.reduced (1.0f), 4.0f, 1.0f);
    }
}

void DragValue::openValueEditor (juce::Time openingMouseDownTime)
{
    // An editor that is already open is dropped first, so reopening replaces it.
    closeValueEditor();
    valueEditor = std::make_unique<juce::TextEditor>();
    typedGeneration = settingsGenerationOf (*this);
    auto& ed = *valueEditor;
    const auto f = font();
    // The width fits the widest value, the top of the range at this precision, plus 0.8 of the
    // font height and 5 pixels of padding. The right edge sits 10 pixels past the value area.
    const int width = (int) std::ceil (f.getStringWidthFloat (juce::String (maxValue, decimals))) + juce::roundToInt (0.8f * fontHeight) + 5;
    const int height = juce::roundToInt (1.5f * fontHeight);
    const int right = valueArea().getRight() + 10;
    ed.setBounds (right - width, (getHeight() - height) / 2, width, height);
    ed.setJustification (juce::Justification::centredRight);
    ed.setFont (f);
    ed.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff121220));
    ed.setColour (juce::TextEditor::textColourId, juce::Colour (0xfff0f0f0));
    ed.setColour (juce::TextEditor::outlineColourId, accentColour);
    ed.setText (juce::String (parameter.convertFrom0to1 (parameter.getValue()), decimals), false);
    addAndMakeVisible (ed);
    ed.selectAll();
    ed.onReturnKey = [this] { commitValueEditor(); };
    ed.onEscapeKey = [this] { cancelValueEditor(); };
    ed.onFocusLost = [this] { commitValueEditor(); };
    dismisser = std::make_unique<ValueEditorDismisser> (
        ed, [this] { commitValueEditor(); }, openingMouseDownTime);
    // Focus can only be taken while the component is on screen.
    if (isShowing())
        ed.grabKeyboardFocus();
}

void DragValue::closeValueEditor()
{
    dismisser.reset();
    if (valueEditor != nullptr)
    {
        // Clearing the callback stops the editor's loss of focus during destruction from calling
        // commitValueEditor back.
        valueEditor->onFocusLost = nullptr;
        valueEditor.reset();
    }
}

void DragValue::commitValueEditor()
{
    if (valueEditor == nullptr)
        return;
    // The settings changed while the entry was open, so the typed text is discarded rather than
    // applied.
    if (settingsGenerationOf (*this) != typedGeneration)
    {
        cancelValueEditor();
        return;
    }
    const auto text = typedNumber (valueEditor->getText());
    // This is read before the editor is moved out, while it can still be asked.
    const bool typedWithFocus = valueEditor->hasKeyboardFocus (true);
    // Deleting the editor inside its own callback is deferred until the callback returns.
    auto dying = std::move (valueEditor);
    dying->onFocusLost = nullptr;
    dismisser.reset();
    // Text that typedNumber cannot read leaves the parameter unchanged, but the entry still
    // closes.
    if (text.has_value())
    {
        parameter.beginChangeGesture();
        parameter.setValueNotifyingHost (parameter.getValueForText (*text));
        parameter.endChangeGesture();
    }
    // Committed with Return: the keys (undo, arrows) go on working here.
    if (typedWithFocus && isShowing())
        grabKeyboardFocus();
    // The editor's ownership is moved into a queued lambda and freed after the current callback
    // returns. callAsync takes a std::function, which needs a copyable lambda, so a shared_ptr is
    // captured rather than a unique_ptr.
    juce::MessageManager::callAsync ([editor = std::shared_ptr<juce::TextEditor> (std::move (dying))] {});
    repaint();
}

void DragValue::cancelValueEditor()
{
    if (valueEditor == nullptr)
        return;
    auto dying = std::move (valueEditor);
    dying->onFocusLost = nullptr;
    dismisser.reset();
    // As in commit, the editor outlives the Escape callback that triggered the cancel.
    juce::MessageManager::callAsync ([editor = std::shared_ptr<juce::TextEditor> (std::move (dying))] {});
    repaint();
}

std::unique_ptr<juce::AccessibilityHandler> DragValue::createAccessibilityHandler()
{
    // The value is announced as the parameter's own text; typing a value parses it the same way.
    struct Value : juce::AccessibilityTextValueInterface
    {
        explicit Value (DragValue& d)
            : drag (d)
        {
        }
        bool isReadOnly() const override { return !drag.isEnabled(); }
        juce::String getCurrentValueAsString() const override { return drag.parameter.getCurrentValueAsText(); }
        // A typed value goes through getValueForText as one undoable gesture, the same as the
        // inline entry.
        void setValueAsString (const juce::String& s) override
        {
            drag.parameter.beginChangeGesture();
            drag.parameter.setValueNotifyingHost (drag.parameter.getValueForText (s));
            drag.parameter.endChangeGesture();
        }
        DragValue& drag;
    };
    // The field is announced with the slider role and offers no actions; the value interface
    // carries all reading and setting.
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::slider, juce::AccessibilityActions(), juce::AccessibilityHandler::Interfaces{ std::make_unique<Value> (*this) });
}
} // namespace oxlade
