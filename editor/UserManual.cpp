/*
 * Finds the installed manual's index.html by trying candidate folders in order, and opens it, or a
 * web page when it is absent, in the default browser. The folder list always ends with an entry,
 * so getLast is never taken on an empty array.
 */
#include "editor/UserManual.h"

namespace oxlade
{
juce::File installedUserManual()
{
    juce::Array<juce::File> folders;
    // An empty or relative value is ignored; an absolute one is tried before the packaged
    // locations.
    if (const auto overridePath = juce::SystemStats::getEnvironmentVariable ("OXLADE_MANUAL_DIR", {}); juce::File::isAbsolutePath (overridePath))
        folders.add (juce::File (overridePath));
#if JUCE_WINDOWS
    folders.add (juce::File::getSpecialLocation (juce::File::globalApplicationsDirectory).getChildFile ("Harlund\\Oxlade\\manual"));
#else
    folders.add (juce::File ("/usr/share/doc/oxlade/manual"));
    folders.add (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/doc/oxlade/manual"));
#endif
    for (const auto& folder : folders)
        if (folder.getChildFile ("index.html").existsAsFile())
            return folder.getChildFile ("index.html");
    // Nothing found: the last candidate's page, which does not exist, so openUserManual falls back
    // to the web page.
    return folders.getLast().getChildFile ("index.html");
}

void openUserManual()
{
    const auto page = installedUserManual();
    if (page.existsAsFile())
        juce::URL (page).launchInDefaultBrowser();
    else
        juce::URL ("https://harlund.audio/oxlade").launchInDefaultBrowser(); // the product page
}
} // namespace oxlade
