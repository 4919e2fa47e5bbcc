#pragma once

#include <juce_core/juce_core.h>

namespace oxlade
{
/** Where the installed user manual's first page is, or a file that does not exist when no
    package put it on this machine. Looked for where the packages install it: the Debian package
    (/usr/share/doc/oxlade/manual), the tarball's user install (~/.local/share/doc/oxlade/manual),
    the Windows installer (Program Files\Harlund\Oxlade\manual); OXLADE_MANUAL_DIR overrides. */
juce::File installedUserManual();

/** Opens the installed manual in the system's browser; without one, the product page. */
void openUserManual();
} // namespace oxlade
