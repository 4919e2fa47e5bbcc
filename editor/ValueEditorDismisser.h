#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace oxlade
{
/** Watches every mouse-down on the desktop while an inline value editor is open and calls its
    callback for a press outside the editor (other than the press that opened it). Registers itself
    as a global mouse listener on construction and unregisters on destruction. */
class ValueEditorDismisser : public juce::MouseListener
{
public:
    ValueEditorDismisser (juce::Component& editorToWatch, std::function<void()> onOutsideClick, juce::Time openingMouseDownTime);
    ~ValueEditorDismisser() override;

    void mouseDown (const juce::MouseEvent&) override;

private:
    juce::Component::SafePointer<juce::Component> editor;
    std::function<void()> callback;
    juce::Time openedBy;

    JUCE_DECLARE_NON_COPYABLE (ValueEditorDismisser)
};

/** How many times the settings of the plug-in whose editor holds this component have been
    replaced as a whole (slot switch or copy, preset load, state restore); 0 outside an editor.
    A value typed before such a change belongs to settings that are gone: its field drops it. */
uint32_t settingsGenerationOf (const juce::Component&);
} // namespace oxlade
