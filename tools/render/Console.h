#pragma once

// The one way the renderer prints text and reads its command line, the same on Linux and
// Windows: text is Unicode throughout; a Windows console gets it as wide characters, files,
// pipes and Linux terminals get UTF-8. Arguments are read as UTF-8 on Linux and from the wide
// command line on Windows, so file names outside ASCII arrive intact.

#include <juce_core/juce_core.h>

namespace oxlade::render
{
/** Writes text to standard output. */
void printOut (const juce::String& text);

/** Writes text to standard error. */
void printError (const juce::String& text);

/** The program's arguments after its own name. */
juce::StringArray commandLineArguments (int argc, char** argv);
} // namespace oxlade::render
