/*
 * Builds and places the editor's pop-ups. Both menus are hidden children of the host, added once.
 * Each toggle either closes an open menu or fills it, scales it by the host's width against the
 * design width, and shows it under the top bar's button, with the button's bounds converted into
 * the host's coordinates. Settings rows flip processor flags directly or call onLanguage,
 * onEditWhileBypassed and onWindowScale, which must be set before a row is clicked. The About box
 * is a self-deleting modal window tracked by a SafePointer.
 */
#include "editor/EditorMenus.h"

#include "core/UpdateSetting.h"
#include "editor/EditorLayout.h"
#include "editor/UserManual.h"

namespace oxlade
{
EditorMenus::EditorMenus (juce::Component& hostEditor, OxladeEQProcessor& p, TopBar& bar, CustomLookAndFeel& laf)
    : host (hostEditor)
    , processor (p)
    , topBar (bar)
    , lookAndFeel (laf)
{
    // addChildComponent leaves each menu hidden until it is shown.
    host.addChildComponent (settingsMenu);
    host.addChildComponent (presetMenu);
}

// Deletes a still-open About box so that it does not outlive the host it was opened over.
EditorMenus::~EditorMenus() { closeAbout(); }

void EditorMenus::closeMenus()
{
    for (auto* menu : { &settingsMenu, &presetMenu })
        if (menu->isVisible())
            menu->close();
}

void EditorMenus::toggleSettings (bool japanese)
{
    using Item = OptionsMenu::Item;
    auto& menu = settingsMenu;
    if (menu.isVisible())
    {
        menu.close();
        return;
    }
    // Rebuilt on every open so the ticks, the update row and the scale follow the current state;
    // for example, a host 2280 pixels wide gives scale 2 and a 4-pixel gap below the gear.
    const float scale = (float) host.getWidth() / (float) EditorLayout::designWidth;
    menu.scale = scale;
    menu.typeface = lookAndFeel.regularTypeface;
    menu.fixedWidth = 0.0f;
    menu.items.clear();

    if (processor.updateAvailable)
    {
        // Copied by value so the row's action does not read the processor when clicked.
        const auto url = processor.updateUrl;
        menu.items.push_back (Item::makeAction ("Update Available: v" + processor.latestVersion, [url] { juce::URL (url).launchInDefaultBrowser(); }));
        menu.items.push_back (Item::makeSeparator());
    }
    // The items keep their English names in both languages: the help texts, the Japanese ones
    // too, call them by these names (the settings button's text lists them).
    menu.items.push_back (Item::makeAction ("About", [this] { showAbout(); }));
    menu.items.push_back (Item::makeAction ("User Manual", [] { openUserManual(); }));
    menu.items.push_back (Item::makeSeparator());
    menu.items.push_back (Item::makeSubmenu ("Language",
                                             { Item::makeRadio ("English", 1, !japanese, [this] { onLanguage (false); }),
                                               Item::makeRadio (juce::String (juce::CharPointer_UTF8 ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e")), 1, japanese, [this] { onLanguage (true); }) }));
    menu.items.push_back (Item::makeSeparator());
    menu.items.push_back (Item::makeToggle ("Edit While Bypassed", processor.ui.editWhileBypassed.load(), [this] { onEditWhileBypassed(); }));
    // Asking for updates, remembered per user; the environment variable turns it off for good.
    auto updateCheck = Item::makeToggle ("Check for Updates", updatecheck::isEnabled(), [] { updatecheck::setUserChoice (!updatecheck::isEnabled()); });
    // The row is shown but greyed when the environment turns checking off, since the user's choice
    // then cannot enable it.
    updateCheck.enabled = !updatecheck::disabledByEnvironment();
    menu.items.push_back (std::move (updateCheck));
    menu.items.push_back (Item::makeToggle ("Knob Hover Glow", processor.ui.knobHoverGlow.load(), [this] {
        processor.ui.knobHoverGlow.store (!processor.ui.knobHoverGlow.load());
        processor.rememberUiSettings();
        processor.noteStateEdited();
        host.repaint();
    }));
    menu.items.push_back (Item::makeSeparator());
    std::vector<Item> sizes;
    // A stored scale outside this list leaves every size row unticked.
    for (int percent : { 75, 90, 100, 110, 125, 150, 175, 200 })
        sizes.push_back (Item::makeRadio (juce::String (percent) + (percent == 100 ? "% (Default)" : "%"), 2, percent == processor.ui.uiScalePercent.load(), [this, percent] { onWindowScale (percent); }));
    menu.items.push_back (Item::makeSubmenu ("Window Size", std::move (sizes)));

    // The gear's bounds are in the top bar's coordinates; this converts them to the host's, where
    // the menu is placed.
    const auto gear = host.getLocalArea (&topBar, topBar.settings.getBounds());
    const int width = menu.menuWidth();
    // Right-aligned under the gear: the menu's left edge is the gear's right edge minus the menu's
    // width.
    menu.showAt (gear.getRight() - width, gear.getBottom() + juce::roundToInt (2.0f * scale), host.getWidth(), host.getHeight());
}

void EditorMenus::togglePresets()
{
    auto& menu = presetMenu;
    if (menu.isVisible())
    {
        menu.close();
        return;
    }
    // Refreshed first so that the rows copied below are the current list.
    topBar.refreshPresetList();
    const float scale = (float) host.getWidth() / (float) EditorLayout::designWidth;
    const auto selector = host.getLocalArea (&topBar, topBar.preset.getBounds());
    menu.scale = scale;
    menu.typeface = lookAndFeel.regularTypeface;
    // In design units, so that when multiplied back by scale it equals the selector's pixel width.
    menu.fixedWidth = (float) selector.getWidth() / scale;
    menu.items = topBar.presetMenuItems;
    // Ticks the current preset's row in this menu's own copy of the items.
    OptionsMenu::tickId (menu.items, processor.currentPresetId.load());
    menu.showAt (selector.getX(), selector.getBottom() + juce::roundToInt (2.0f * scale), host.getWidth(), host.getHeight());
}

void EditorMenus::showAbout()
{
    juce::String message = "Version " JucePlugin_VersionString;
    const juce::String build = OXLADE_BUILD_NUMBER;
    // A build number of "0" leaves the build out of the text.
    if (build != "0")
        message << "  (build " << build << ")";
    message << "\n\n"
            << "Analog EQ Modeling Plugin\n"
            << "Powered by Original Hybrid Analog Modeling System\n\n"
            << "Independently developed. Not affiliated with or endorsed by any hardware manufacturer.\n\n";

    // One box at a time: an open one is raised instead of making a second.
    if (auto* open = aboutBox.getComponent())
    {
        open->toFront (true);
        return;
    }
    auto* window = new juce::AlertWindow ("Oxlade", message, juce::MessageBoxIconType::NoIcon, &host);
    aboutBox = window;
    window->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    lookAndFeel.styleAlertWindow (*window);
    // The last argument deletes the window when it is dismissed; aboutBox then reads null, which
    // both the check above and closeAbout rely on.
    window->enterModalState (true, nullptr, true);
}

void EditorMenus::closeAbout()
{
    if (auto* box = aboutBox.getComponent())
        delete box; // its modal entry notices the deletion and drops its own ownership
}
} // namespace oxlade
