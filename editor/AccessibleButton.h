#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace oxlade
{
/** A screen-reader handler for a button whose value is not JUCE's plain "On"/"Off": it
    announces the button's title (its text when no title is set), the text `valueText` returns
    (typically a parameter's own text) and, when `checked` is given, a checkable state read from
    it (else from the button's toggle state when the button toggles). Without `valueText` it
    reads as JUCE's own button handler does: "On"/"Off" for a toggling button, no value
    otherwise. Press clicks the button as the mouse would; a checkable button can also be
    toggled. */
inline std::unique_ptr<juce::AccessibilityHandler> makeButtonAccessibility (juce::Button& button, std::function<juce::String()> valueText, std::function<bool()> checked)
{
    struct Value : juce::AccessibilityTextValueInterface
    {
        explicit Value (std::function<juce::String()> f)
            : text (std::move (f))
        {
        }
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return text != nullptr ? text() : juce::String(); }
        void setValueAsString (const juce::String&) override {}
        std::function<juce::String()> text;
    };

    struct Handler : juce::AccessibilityHandler
    {
        Handler (juce::Button& b, std::function<juce::String()> value, std::function<bool()> isChecked)
            : juce::AccessibilityHandler (b,
                                          b.getRadioGroupId() != 0 ? juce::AccessibilityRole::radioButton : (isChecked != nullptr || b.isToggleable() ? juce::AccessibilityRole::toggleButton : juce::AccessibilityRole::button),
                                          actionsFor (b, isChecked != nullptr || b.isToggleable()),
                                          interfacesFor (b, std::move (value)))
            , button (b)
            , checkedState (std::move (isChecked))
        {
        }

        static Interfaces interfacesFor (juce::Button& b, std::function<juce::String()> value)
        {
            if (value == nullptr && b.isToggleable())
                value = [&b] { return juce::String (b.getToggleState() ? "On" : "Off"); };
            if (value == nullptr)
                return {};
            return Interfaces{ std::make_unique<Value> (std::move (value)) };
        }

        static juce::AccessibilityActions actionsFor (juce::Button& b, bool checkable)
        {
            auto actions = juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [&b] { b.triggerClick(); });
            if (checkable)
                actions.addAction (juce::AccessibilityActionType::toggle, [&b] { b.triggerClick(); });
            return actions;
        }

        juce::AccessibleState getCurrentState() const override
        {
            auto state = juce::AccessibilityHandler::getCurrentState();
            if (checkedState != nullptr || button.isToggleable())
            {
                state = state.withCheckable();
                if (checkedState != nullptr ? checkedState() : button.getToggleState())
                    state = state.withChecked();
            }
            return state;
        }

        juce::String getTitle() const override
        {
            const auto title = juce::AccessibilityHandler::getTitle();
            return title.isNotEmpty() ? title : button.getButtonText();
        }

        juce::Button& button;
        std::function<bool()> checkedState;
    };

    return std::make_unique<Handler> (button, std::move (valueText), std::move (checked));
}

/** A button announced with a value of the owner's choosing (see makeButtonAccessibility); while
    `accessibleValue` is unset it reads as a plain JUCE button. */
template <typename ButtonBase>
class AccessibleButton : public ButtonBase
{
public:
    using ButtonBase::ButtonBase;

    /** The value text read to screen readers (a parameter's own text). */
    std::function<juce::String()> accessibleValue;
    /** Optional: the checked state read to screen readers, when it is not the toggle state. */
    std::function<bool()> accessibleChecked;

    /** Tells a screen reader that the value text changed. */
    void announceValueChange()
    {
        if (auto* handler = this->getAccessibilityHandler())
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    }

protected:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        std::function<juce::String()> value;
        if (accessibleValue != nullptr)
            value = [this] { return accessibleValue != nullptr ? accessibleValue() : juce::String(); };
        std::function<bool()> checked;
        if (accessibleChecked != nullptr)
            checked = [this] { return accessibleChecked(); };
        return makeButtonAccessibility (*this, std::move (value), std::move (checked));
    }
};
} // namespace oxlade
