#pragma once

// Whether the update check may ask at all. A person turns it off in the settings menu (kept per
// user in "settings.json" beside the check record), a studio or CI machine with the environment
// variable OXLADE_NO_UPDATE_CHECK, and a package whose own package manager updates Oxlade by
// installing a file that makes "off" the default.

#include <juce_core/juce_core.h>
#include <optional>

namespace oxlade::updatecheck
{
/** The file a package installs to turn the check off unless the user turns it on: its first line
    that is neither empty nor a comment ("#") reads "off". None on Windows. */
juce::File packageDefaultFile();

/** The user's settings, "settings.json" in Harlund/Oxlade under the application-data root. */
juce::File settingsFile();

/** True when OXLADE_NO_UPDATE_CHECK is set to anything but "" or "0": no check, whatever else
    says so. */
bool disabledByEnvironment();

/** The choice the user made in the settings menu ("updateCheck" in the settings), if any. */
std::optional<bool> userChoice();

/** Keeps the user's choice in the settings, leaving its other entries as they are. Returns false
    when it could not be written. */
bool setUserChoice (bool enabled);

/** Whether the check may run: never with the environment variable, else the user's choice, else
    off when the package default file says so, else on. */
bool isEnabled (const juce::File& packageDefault = packageDefaultFile());
} // namespace oxlade::updatecheck
