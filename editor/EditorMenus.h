#pragma once

#include "core/OxladeEQProcessor.h"
#include "editor/CustomLookAndFeel.h"
#include "editor/OptionsMenu.h"
#include "editor/TopBar.h"

#include <functional>
#include <juce_gui_basics/juce_gui_basics.h>

namespace oxlade
{
/** The editor's pop-ups: the settings menu under the gear button (its rows made anew each time
    it opens), the preset menu under the preset selector, and the About box. The menus are
    children of the editor, placed for its size. Message thread only. */
class EditorMenus
{
public:
    /** host: the editor the menus open in and the About box belongs to. */
    EditorMenus (juce::Component& host, OxladeEQProcessor&, TopBar&, CustomLookAndFeel&);
    ~EditorMenus();

    /** Opens the settings menu, or closes it when open. `japanese`: the language ticked. */
    void toggleSettings (bool japanese);
    /** Opens the preset menu, or closes it when open. */
    void togglePresets();
    /** Shows the About box, or brings it to the front when open. */
    void showAbout();
    /** Deletes the About box when it is open. */
    void closeAbout();
    /** Closes the menus that are open (they are placed for a size). */
    void closeMenus();

    // What the settings menu's rows do beyond the processor's own flags.
    std::function<void (bool japanese)> onLanguage;
    std::function<void()> onEditWhileBypassed;
    std::function<void (int percent)> onWindowScale;

    OptionsMenu settingsMenu, presetMenu;

private:
    juce::Component& host;
    OxladeEQProcessor& processor;
    TopBar& topBar;
    CustomLookAndFeel& lookAndFeel;

    /** The About box while it is open (it deletes itself when dismissed). */
    juce::Component::SafePointer<juce::AlertWindow> aboutBox;

    JUCE_DECLARE_NON_COPYABLE (EditorMenus)
};
} // namespace oxlade
