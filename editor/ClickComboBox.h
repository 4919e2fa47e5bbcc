#pragma once

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace oxlade
{
/** A combo box whose press opens the owner's own menu (clickHandler) instead of the framework's
    pop-up when a handler is set. Also remembers the preset file behind each listed item: the file
    of item id k >= 1001 is entry k - 1001. Screen readers hear its title (JUCE's own handler
    would use the shown text for both) and the shown text as its value. */
class ClickComboBox : public juce::ComboBox
{
public:
    using juce::ComboBox::ComboBox;

    std::function<void()> clickHandler;
    juce::Array<juce::File> files;

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (clickHandler != nullptr && isEnabled())
        {
            clickHandler();
            return;
        }
        juce::ComboBox::mouseDown (e);
    }

    void mouseUp (const juce::MouseEvent& e) override
    {
        if (clickHandler == nullptr)
            juce::ComboBox::mouseUp (e);
    }

    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (clickHandler == nullptr)
            juce::ComboBox::mouseDrag (e);
    }

    /** The keyboard's way in (Return, Space, and the accessibility "press"): the same menu. */
    void showPopup() override
    {
        if (clickHandler != nullptr)
            clickHandler();
        else
            juce::ComboBox::showPopup();
    }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        struct Value : juce::AccessibilityTextValueInterface
        {
            explicit Value (juce::ComboBox& c)
                : box (c)
            {
            }
            bool isReadOnly() const override { return true; }
            juce::String getCurrentValueAsString() const override { return box.getText(); }
            void setValueAsString (const juce::String&) override {}
            juce::ComboBox& box;
        };
        struct Handler : juce::AccessibilityHandler
        {
            explicit Handler (ClickComboBox& c)
                : juce::AccessibilityHandler (c,
                                              juce::AccessibilityRole::comboBox,
                                              juce::AccessibilityActions()
                                                  .addAction (juce::AccessibilityActionType::press, [&c] { c.showPopup(); })
                                                  .addAction (juce::AccessibilityActionType::showMenu, [&c] { c.showPopup(); }),
                                              Interfaces{ std::make_unique<Value> (c) })
                , box (c)
            {
            }
            juce::AccessibleState getCurrentState() const override { return juce::AccessibilityHandler::getCurrentState().withExpandable().withCollapsed(); }
            juce::String getTitle() const override
            {
                const auto title = juce::AccessibilityHandler::getTitle();
                return title.isNotEmpty() ? title : box.getText();
            }
            ClickComboBox& box;
        };
        return std::make_unique<Handler> (*this);
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ClickComboBox)
};
} // namespace oxlade
