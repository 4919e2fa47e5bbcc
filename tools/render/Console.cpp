/*
 * Sends all printing through one writer: on a Windows console it writes the text as wide
 * characters, and everywhere else as UTF-8 bytes. The argument list comes from the wide command
 * line on Windows and from argv elsewhere.
 */
#include "Console.h"

#include <cstdio>
#include <cwchar>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// (after windows.h, which it needs)
#include <shellapi.h>
#endif

namespace oxlade::render
{
namespace
{
    void write (std::FILE* stream, const juce::String& text)
    {
        // Flushes first so that anything stdio has already buffered on this stream comes out
        // before this text.
        std::fflush (stream);
#if JUCE_WINDOWS
        const auto handle = GetStdHandle (stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
        DWORD mode = 0;
        // GetConsoleMode succeeds only for a console, so output redirected to a file or pipe falls
        // through to the UTF-8 write.
        if (handle != INVALID_HANDLE_VALUE && GetConsoleMode (handle, &mode))
        {
            const auto wide = text.toWideCharPointer();
            DWORD written = 0;
            WriteConsoleW (handle, wide, (DWORD) std::wcslen (wide), &written, nullptr);
            return;
        }
#endif
        std::fwrite (text.toRawUTF8(), 1, text.getNumBytesAsUTF8(), stream);
        std::fflush (stream);
    }
} // namespace

void printOut (const juce::String& text) { write (stdout, text); }

void printError (const juce::String& text) { write (stderr, text); }

juce::StringArray commandLineArguments (int argc, char** argv)
{
    juce::StringArray arguments;
#if JUCE_WINDOWS
    juce::ignoreUnused (argc, argv);
    int count = 0;
    if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        // Starts at 1 to skip the program's name, as the argv loop does.
        for (int i = 1; i < count; ++i)
            arguments.add (juce::String (wide[i]));
        LocalFree (wide);
    }
#else
    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));
#endif
    return arguments;
}
} // namespace oxlade::render
