// oxlade-render: runs audio files through the Oxlade processor offline, as a host would.

#include "Batch.h"
#include "Console.h"
#include "Renderer.h"
#include "core/FactoryPresets.h"
#include "core/SafeFileWrite.h"
#include "core/XmlInput.h"

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <juce_events/juce_events.h>

#if JUCE_WINDOWS
#include <io.h>
// On Windows the C runtime's _isatty and descriptor 2 (stderr) are used. The only use is to decide
// whether a progress bar is drawn.
#define OXLADE_ISATTY _isatty
#define OXLADE_STDERR_FD 2
#else
#include <unistd.h>
// Elsewhere POSIX isatty and STDERR_FILENO do the same job, so the progress checks below read the
// same on every platform.
#define OXLADE_ISATTY isatty
#define OXLADE_STDERR_FD STDERR_FILENO
#endif

using namespace oxlade;
using namespace oxlade::render;

namespace
{
// Printed to stdout by --help. It is printed to stderr, with exit status 2, when the single-file
// form gets other than two positional arguments and nothing else was asked for.
const char* usageText =
    "usage: oxlade-render [options] INPUT OUTPUT.wav\n"
    "       oxlade-render [options] --out-dir DIR [--jobs N] INPUT...\n"
    "       oxlade-render --demo OUTPUT.wav [options]\n"
    "       oxlade-render --list-params [--json] [options]\n"
    "       oxlade-render --screenshot OUT.png [INPUT] [options]\n"
    "\n"
    "options:\n"
    "  --set ID=VALUE            set a parameter by ID, parsed as its own text (repeatable)\n"
    "                            e.g. --set lmfGain=6 --set clipper=Accurate --set drive=50\n"
    "  --automate ID=TIME:VALUE[,TIME:VALUE...]\n"
    "                            change a parameter while rendering, at TIME seconds of the\n"
    "                            input, to VALUE (parsed as for --set); repeatable\n"
    "                            e.g. --automate lmfGain=1.5:6,3:-4 --automate bypass=2:on\n"
    "                            The same options always render the same output, bit for bit.\n"
    "  --state FILE              load a saved plug-in state before the --set options\n"
    "  --preset FILE.hlpd        load a preset file (after --state, before the --set options);\n"
    "                            like the plug-in's load button it keeps oversample and bypass\n"
    "  --factory-preset NAME     load a factory preset by name (as --preset; see\n"
    "                            --list-factory-presets)\n"
    "  --list-factory-presets    list the factory presets: name, stated figure, summary\n"
    "  --save-state FILE         write the plug-in state after applying the options\n"
    "  --save-preset FILE.hlpd   write the current settings as a preset file after the options\n"
    "  --user-default            start from your User Default preset, as a new plug-in\n"
    "                            instance does (default: the factory settings, so a render\n"
    "                            does not depend on the machine it runs on)\n"
    "  --response CH             print the EQ's magnitude response of channel CH (0 or 1;\n"
    "                            in M/S mode 0 is side, 1 is mid) on a 1/6-octave grid\n"
    "  --latency RATE            print the latency (samples) and the tail (seconds) the\n"
    "                            plug-in reports to a host at RATE Hz with these settings\n"
    "  --measure                 print input/output peak, RMS, RMS re sine and K-weighted\n"
    "                            figures, and the trims Auto Input / Auto Output would set\n"
    "  --block N                 host block size (default 512)\n"
    "  --float                   write 32-bit float WAV (default 24-bit)\n"
    "  --no-latency-compensation keep the processor's latency in the output\n"
    "  --double                  process in double precision, as a 64-bit host does\n"
    "  --overwrite               replace an existing output file\n"
    "  --out-dir DIR             render every INPUT with the same options into DIR, each to\n"
    "                            its own name with .wav (song.flac -> DIR/song.wav); a file\n"
    "                            that fails is reported and the others still render; the\n"
    "                            exit status is non-zero when any failed\n"
    "  --jobs N                  with --out-dir: render N files at a time, each with its own\n"
    "                            processor (default: the number of CPU cores)\n"
    "  --quiet                   no progress bar or summary\n"
    "  --screenshot OUT.png      draw the plug-in's editor off-screen (no window, no display\n"
    "                            needed) to a PNG of the editor's own size; with INPUT (or\n"
    "                            --demo) the audio is processed first, with the editor open,\n"
    "                            so meters and analyser show it; no audio file is written\n"
    "  --scale PERCENT           screenshot window scale, 75 to 200 (default 100)\n"
    "  --layout L                screenshot fold state: folded (EQ curve folded),\n"
    "                            expanded (curve and knobs shown) or knobs-folded (curve\n"
    "                            shown, EQ knobs folded); default: the state's own\n"
    "  --help-key KEY            screenshot with the help overlay of the control under KEY\n"
    "  --japanese                screenshot help texts in Japanese\n"
    "  --menu M                  screenshot with the preset or settings menu open\n"
    "  --panel P                 screenshot of one panel: top, trim, micline, eq, curve or\n"
    "                            bottom (the curve only when the layout shows it)\n"
    "  --list-params             list parameters (ID, name, range, default, current)\n"
    "  --json                    machine-readable --list-params\n"
    "  --help                    this text\n"
    "  --version                 print the version and exit\n";

// Prints the message with the tool's prefix through printError and ends the process with status 1.
// std::exit does not unwind the stack, so nothing after a fail call in the caller runs. That lets
// fail stand where a value would otherwise be needed, as in the next lambda.
[[noreturn]] void fail (const juce::String& message)
{
    printError ("oxlade-render: " + message + "\n");
    std::exit (1);
}

juce::File resolve (const juce::String& path)
{
    // Relative paths are taken against the current working directory; an absolute path passed to
    // getChildFile comes back as it is.
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

/** True when both paths name the same file (through links and other spellings of the path). */
bool sameFile (const juce::File& a, const juce::File& b)
{
    // The error_code overloads keep the filesystem calls from throwing; an error in exists counts
    // as the file not existing.
    std::error_code error;
    const auto pa = filesystemPath (a), pb = filesystemPath (b);
    // equivalent needs both files to exist. When one is missing, as with an output not yet
    // written, the paths are compared as juce::File values instead.
    if (std::filesystem::exists (pa, error) && std::filesystem::exists (pb, error))
        return std::filesystem::equivalent (pa, pb, error);
    return a == b;
}

/** Fails unless `file` may be written: an existing file only with --overwrite, never a folder
    and never one of the files the run reads. */
void checkWritable (const juce::File& file, const char* what, bool overwrite, const juce::Array<juce::File>& inputs)
{
    // The folder and input checks come before the existence check, so neither is lifted by
    // --overwrite. For example, naming an input file as --save-state fails even with --overwrite.
    if (file.isDirectory())
        fail (juce::String (what) + " is a folder, not replacing it: " + file.getFullPathName());
    for (const auto& input : inputs)
        if (sameFile (file, input))
            fail (juce::String (what) + " would replace an input of this run: " + file.getFullPathName());
    if (file.exists() && !overwrite)
        fail (juce::String (what) + " exists, not replacing it (use --overwrite): " + file.getFullPathName());
}

/** A saved state is a few kilobytes with its slots; a larger file is not one. */
constexpr juce::int64 maxStateFileBytes = 16 << 20;

// Declared here so main, above the definition, can call run inside its try block.
int run (int argc, char** argv);
} // namespace

int main (int argc, char** argv)
{
    // Whatever an input does to a reader (a length no memory can hold, a library's own
    // exception), the run ends with a message and a non-zero exit, never an abort.
    try
    {
        // Argument parsing, setup, rendering and screenshots all run inside this call, so anything
        // they throw reaches the handlers below.
        return run (argc, argv);
    }
    catch (const std::bad_alloc&)
    {
        // bad_alloc derives from std::exception, so it must be caught first or its more specific
        // message would never be printed.
        fail ("out of memory (does an input claim an impossible length?)");
    }
    catch (const std::exception& e)
    {
        fail (juce::String ("unexpected error: ") + e.what());
    }
}

namespace
{
int run (int argc, char** argv)
{
    // Keeps JUCE's GUI and message machinery initialised until run returns. It is created before
    // any processor or editor exists.
    juce::ScopedJuceInitialiser_GUI juceInit;

    RenderOptions options;
    bool listParams = false, json = false, demo = false, userDefault = false;
    // -1 means --response was not given; parsing only ever stores 0 or 1.
    int responseChannel = -1;
    ScreenshotOptions screenshot;
    // Kept apart from scalePercent because the stored percentage alone cannot tell a given value
    // from the default.
    bool scaleGiven = false;
    juce::StringArray positional, automateArguments;
    juce::File outDir;
    // 0 means --jobs was not given; the batch call then uses the CPU count.
    int jobs = 0;
    juce::String factoryPresetName;
    bool listFactory = false;
    // 0.0 means --latency was not given; any accepted value is at least 8000.
    double latencyRate = 0.0;

    const auto arguments = commandLineArguments (argc, argv);
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto arg = arguments[i];
        // Consumes the following argument by advancing i, so the loop does not see it again. When
        // the option is last, the run fails naming it, e.g. "oxlade-render --block" gives "missing
        // value after --block".
        auto next = [&]() -> juce::String {
            if (i + 1 >= arguments.size())
                fail ("missing value after " + arg);
            return arguments[++i];
        };

        // Options are read left to right, and --help and --version return at once, so a bad option
        // after them is never reported.
        if (arg == "--help" || arg == "-h")
        {
            printOut (usageText);
            return 0;
        }
        else if (arg == "--version")
        {
            printOut ("oxlade-render " JucePlugin_VersionString "\n");
            return 0;
        }
        else if (arg == "--set")
        {
            const auto kv = next();
            // Only the '=' is checked here. The ID and value are checked later by applySetting, on
            // each processor, in the order given.
            if (!kv.containsChar ('='))
                fail ("--set expects ID=VALUE, got '" + kv + "'");
            options.settingOrder.add (kv);
        }
        else if (arg == "--automate")
            automateArguments.add (next());
        else if (arg == "--state")
            options.stateIn = resolve (next());
        else if (arg == "--save-state")
            options.stateOut = resolve (next());
        else if (arg == "--preset")
            options.presetIn = resolve (next());
        else if (arg == "--latency")
        {
            // getDoubleValue gives 0 for text that is not a number, which fails the range. The
            // negated form also rejects NaN.
            latencyRate = next().getDoubleValue();
            if (!(latencyRate >= 8000.0 && latencyRate <= 768000.0))
                fail ("--latency expects a sample rate from 8000 to 768000");
        }
        else if (arg == "--factory-preset")
            factoryPresetName = next();
        else if (arg == "--list-factory-presets")
            listFactory = true;
        else if (arg == "--save-preset")
            options.presetOut = resolve (next());
        else if (arg == "--measure")
            options.measureLevels = true;
        else if (arg == "--user-default")
            userDefault = true;
        else if (arg == "--response")
        {
            const auto v = next().trim();
            // Only exact "0" or "1" after trimming, so "01" or "1.0" are refused.
            if (v != "0" && v != "1")
                fail ("--response expects channel 0 or 1, got '" + v + "'");
            responseChannel = v.getIntValue();
        }
        else if (arg == "--block")
        {
            const auto v = next();
            options.blockSize = v.getIntValue();
            // getIntValue reads only the leading digits, so containsOnly is what rejects "512k" or
            // "-1". An empty value passes containsOnly but gives 0 and fails the lower bound.
            if (!v.containsOnly ("0123456789") || options.blockSize < 1 || options.blockSize > 65536)
                fail ("--block expects a size from 1 to 65536, got '" + v + "'");
        }
        else if (arg == "--screenshot")
            screenshot.output = resolve (next());
        else if (arg == "--scale")
        {
            const auto v = next().trim();
            screenshot.scalePercent = v.getIntValue();
            // Trimming first lets " 150 " through. isEmpty is tested outright, though 0 would also
            // fail the lower bound.
            if (!v.containsOnly ("0123456789") || v.isEmpty() || screenshot.scalePercent < 75 || screenshot.scalePercent > 200)
                fail ("--scale expects a percentage from 75 to 200, got '" + v + "'");
            scaleGiven = true;
        }
        else if (arg == "--help-key")
            screenshot.helpKey = next().trim();
        else if (arg == "--japanese")
            screenshot.japanese = true;
        else if (arg == "--panel")
            screenshot.panel = next();
        else if (arg == "--menu")
            screenshot.menu = next().trim();
        else if (arg == "--layout")
        {
            screenshot.layout = next().trim();
            // The value is kept only after it matches one of the three names; an empty layout
            // later means "not given".
            if (screenshot.layout != "folded" && screenshot.layout != "expanded" && screenshot.layout != "knobs-folded")
                fail ("--layout expects folded, expanded or knobs-folded, got '" + screenshot.layout + "'");
        }
        else if (arg == "--float")
            options.floatOutput = true;
        else if (arg == "--no-latency-compensation")
            options.compensateLatency = false;
        else if (arg == "--double")
            options.doublePrecision = true;
        else if (arg == "--overwrite")
            options.overwrite = true;
        else if (arg == "--out-dir")
            outDir = resolve (next());
        else if (arg == "--jobs")
        {
            const auto v = next().trim();
            jobs = v.getIntValue();
            // Same pattern as --scale: digits only, so "4x" or "-2" are refused, then the range 1
            // to 256.
            if (!v.containsOnly ("0123456789") || v.isEmpty() || jobs < 1 || jobs > 256)
                fail ("--jobs expects a number from 1 to 256, got '" + v + "'");
        }
        else if (arg == "--quiet" || arg == "-q")
            options.quiet = true;
        else if (arg == "--list-params")
            listParams = true;
        else if (arg == "--json")
            json = true;
        else if (arg == "--demo")
            demo = true;
        else if (arg.startsWith ("-") && arg.length() > 1)
            fail ("unknown option " + arg + " (see --help)");
        else
            positional.add (arg);
    }

    // Handled before any processor is built, so the other options are ignored. Each preset prints
    // as one tab-separated line: a checkDb of 2.5 and checkHz of 1000 print as "2.5 dB at 1000
    // Hz".
    if (listFactory)
    {
        for (const auto& f : factoryPresets())
            std::cout << f.name << "\t" << juce::String (f.checkDb, 1) << " dB at " << juce::String (f.checkHz, 0) << " Hz (channel "
                      << f.checkChannel << ")\t" << f.summary << "\n";
        return 0;
    }

    // A default-constructed juce::File is the "not given" marker for every file option in this
    // function.
    const bool screenshotMode = screenshot.output != juce::File();
    if (!screenshotMode && (scaleGiven || screenshot.layout.isNotEmpty()))
        fail ("--scale and --layout belong to --screenshot");
    const bool batch = outDir != juce::File();
    if (jobs > 0 && !batch)
        fail ("--jobs belongs to --out-dir");
    // Batch mode builds its own processors per file, so it cannot share the single-processor demo
    // or screenshot paths.
    if (batch && (screenshotMode || demo))
        fail ("--out-dir renders input files; it does not go with --demo or --screenshot");

    // Renders start from the factory settings unless asked otherwise, and the renderer touches
    // no user folder: without --user-default the instance neither reads nor creates the User
    // Default preset, and it never runs the update check.
    InstanceOptions instanceOptions;
    instanceOptions.userDefault = userDefault;
    // Together with userDefault false, the instance reads and writes nothing in user folders.
    instanceOptions.updateCheck = false;
    // The demo's own settings come first and the user's --set entries are appended after them.
    juce::StringArray settings = demo ? demoSettings() : juce::StringArray();
    settings.addArray (options.settingOrder);
    // Every processor of a run is set up the same way: the state, the preset, then the settings.
    auto setUp = [&] (OxladeEQProcessor& p) {
        if (options.stateIn != juce::File())
        {
            juce::MemoryBlock data;
            // The file must be a regular file of at most 16 << 20 = 16,777,216 bytes before it is
            // read into memory.
            if (!isReadableRegularFile (options.stateIn) || options.stateIn.getSize() > maxStateFileBytes || !options.stateIn.loadFileAsData (data))
                fail ("cannot read state file " + options.stateIn.getFullPathName());
            // A state the plug-in refuses would leave the factory settings: not what was asked.
            if (!p.restoreState (data.getData(), (int) data.getSize()))
                fail ("not an Oxlade state: " + options.stateIn.getFullPathName());
        }

        if (options.presetIn != juce::File())
        {
            if (!options.presetIn.existsAsFile())
                fail ("preset file not found: " + options.presetIn.getFullPathName());
            if (!loadPreset (p, options.presetIn))
                fail ("not an Oxlade preset file: " + options.presetIn.getFullPathName());
        }

        if (factoryPresetName.isNotEmpty())
        {
            const auto& bank = factoryPresets();
            // Names compare case-insensitively after trimming the given name, so " Name " matches
            // "name". The preset's position in the bank is what loadFactoryPreset takes.
            const auto found = std::find_if (bank.begin(), bank.end(), [&] (const FactoryPreset& f) { return f.name.equalsIgnoreCase (factoryPresetName.trim()); });
            if (found == bank.end())
                fail ("no factory preset named '" + factoryPresetName + "' (see --list-factory-presets)");
            p.loadFactoryPreset ((int) (found - bank.begin()));
        }

        for (const auto& kv : settings)
        {
            // Splits at the first '=', so a value may itself hold '=': "a=b=c" gives ID "a" and
            // value "b=c". Only the ID is trimmed.
            const auto error = applySetting (p, kv.upToFirstOccurrenceOf ("=", false, false).trim(), kv.fromFirstOccurrenceOf ("=", false, false));
            if (error.isNotEmpty())
                fail (error);
        }
    };
    // Nothing this run writes may replace what it reads, a folder, or (without --overwrite) any
    // existing file; checked before anything is written.
    juce::Array<juce::File> readFiles;
    for (const auto& f : { options.stateIn, options.presetIn })
        if (f != juce::File())
            readFiles.add (f);
    // Outside batch, demo and screenshot modes the last positional is the output, so it is left
    // out. With "in.wav out.wav", only in.wav is added.
    for (int i = 0; i < positional.size(); ++i)
        if (batch || demo || screenshotMode || i + 1 < positional.size())
            readFiles.add (resolve (positional[i]));
    if (options.stateOut != juce::File())
        checkWritable (options.stateOut, "--save-state file", options.overwrite, readFiles);
    if (options.presetOut != juce::File())
        checkWritable (options.presetOut, "--save-preset file", options.overwrite, readFiles);
    // Checked here only with exactly two positionals; with another count the usage text is printed
    // later instead.
    if (!batch && !demo && !screenshotMode && positional.size() == 2)
        checkWritable (resolve (positional[1]), "output", options.overwrite, readFiles);

    // This processor serves the listings, latency, response, screenshot and single-file render.
    // Batch mode sets up a fresh processor per file.
    OxladeEQProcessor processor (instanceOptions);
    setUp (processor);

    for (const auto& argument : automateArguments)
    {
        // The parsed automation goes into options, so the batch renders get the same automation
        // through the options they are given.
        const auto error = parseAutomation (processor, argument, options.automation);
        if (error.isNotEmpty())
            fail (error);
    }

    // The state is written after setup and automation parsing but before any audio is processed.
    if (options.stateOut != juce::File())
    {
        juce::MemoryBlock data;
        processor.getStateInformation (data);
        if (!replaceFileSafely (options.stateOut, data.getData(), data.getSize()))
            fail ("cannot write state file " + options.stateOut.getFullPathName());
    }

    if (options.presetOut != juce::File())
    {
        const auto error = savePreset (processor, options.presetOut);
        if (error.isNotEmpty())
            fail (error);
    }

    // Each informational output returns early only when nothing else is asked for. With
    // --list-params --response 0, both are printed and the run returns after the response.
    if (listParams)
    {
        printOut (listParameters (processor, json));
        if (positional.isEmpty() && !demo && responseChannel < 0)
            return 0;
    }

    if (latencyRate > 0.0)
    {
        // Prepared as a host would, at the given rate with 512-sample blocks, so the latency and
        // tail match those settings. Resources are released after reading them.
        processor.setRateAndBufferSizeDetails (latencyRate, 512);
        processor.prepareToPlay (latencyRate, 512);
        std::cout << "latency " << processor.getLatencySamples() << " samples, tail " << juce::String (processor.getTailLengthSeconds(), 4) << " s\n";
        processor.releaseResources();
        if (positional.isEmpty() && !demo && responseChannel < 0)
            return 0;
    }

    if (responseChannel >= 0)
    {
        // The response table is always computed at 48 kHz, whatever the input's rate.
        printOut (eqResponseTable (processor, responseChannel, 48000.0));
        if (positional.isEmpty() && !demo)
            return 0;
    }

    if (batch)
    {
        if (positional.isEmpty())
            fail ("--out-dir expects one or more input files");
        juce::Array<juce::File> inputs;
        for (const auto& path : positional)
            inputs.add (resolve (path));
        try
        {
            const auto items = planBatch (inputs, outDir);
            // The progress bar is drawn only when stderr is a terminal, so redirected logs stay
            // free of it.
            const bool progress = !options.quiet && OXLADE_ISATTY (OXLADE_STDERR_FD);
            // The factory builds each file's processor with the same instance options and setUp as
            // the main one. Without --jobs, the number of CPUs sets how many files render at a
            // time.
            const int failures = renderBatch (items, options, jobs > 0 ? jobs : juce::SystemStats::getNumCpus(), progress, [&] {
                auto p = std::make_unique<OxladeEQProcessor> (instanceOptions);
                setUp (*p);
                return p;
            });
            // renderBatch returns the count of failed files; any failure gives exit status 1,
            // while the other files still render.
            return failures > 0 ? 1 : 0;
        }
        catch (const RenderError& e)
        {
            fail (e.message);
        }
    }

    // Stays 48 kHz for the demo programme and for a screenshot without input.
    double sampleRate = 48000.0;
    juce::AudioBuffer<float> input;
    juce::File outputFile;

    if (screenshotMode)
    {
        try
        {
            // fail exits rather than throws, so the catch below handles only RenderError from
            // reading or drawing.
            if (positional.size() > 1 || (demo && !positional.isEmpty()))
                fail ("--screenshot takes at most one input file (or --demo), and writes no audio");
            const bool haveInput = demo || positional.size() == 1;
            if (demo)
                input = makeDemoProgramme (sampleRate);
            else if (haveInput)
                input = readAudioFile (resolve (positional[0]), sampleRate);
            screenshot.overwrite = options.overwrite;
            // With no input, nullptr is passed and the editor is drawn without processing any
            // audio.
            writeEditorScreenshot (processor, screenshot, haveInput ? &input : nullptr, sampleRate, options.blockSize);
            if (!options.quiet)
                printOut (screenshot.output.getFullPathName() + ": editor screenshot\n");
        }
        catch (const RenderError& e)
        {
            fail (e.message);
        }
        return 0;
    }

    try
    {
        if (demo)
        {
            if (positional.size() != 1)
                fail ("--demo expects exactly one output file");
            outputFile = resolve (positional[0]);
            input = makeDemoProgramme (sampleRate);
        }
        else
        {
            if (positional.size() != 2)
            {
                // A run that only saves a state or preset file, with no positionals, is complete
                // and exits 0. Any other count prints usage with status 2, unlike fail's 1.
                if ((options.stateOut != juce::File() || options.presetOut != juce::File()) && positional.isEmpty())
                    return 0;
                printError (usageText);
                return 2;
            }
            outputFile = resolve (positional[1]);
            // Checked before the input is read, so no time is spent decoding a file whose output
            // cannot be written.
            if (outputFile.exists() && !options.overwrite)
                fail ("output exists, not replacing it (use --overwrite): " + outputFile.getFullPathName());
            input = readAudioFile (resolve (positional[0]), sampleRate);
        }

        if (outputFile.exists() && !options.overwrite)
            fail ("output exists, not replacing it (use --overwrite): " + outputFile.getFullPathName());

        // A progress bar appears only for inputs over three seconds, e.g. more than 144,000
        // samples at 48 kHz.
        const bool progress = !options.quiet && OXLADE_ISATTY (OXLADE_STDERR_FD) && input.getNumSamples() > 3.0 * sampleRate;
        const auto output = processBuffer (processor, input, sampleRate, options.blockSize, options.compensateLatency, progress, options.automation, {}, options.doublePrecision);
        writeWavFile (outputFile, output, sampleRate, options.floatOutput, options.overwrite);
        // The report takes the latency the processor holds after processing, with the options that
        // shaped the render.
        printOut (renderReport (outputFile, input, output, sampleRate, processor.getLatencySamples(), options));
    }
    catch (const RenderError& e)
    {
        fail (e.message);
    }

    return 0;
}
} // namespace
