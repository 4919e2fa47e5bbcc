// Fuzz targets for the embedded-document loaders (model, waveshaper table, clipper fit) and the
// update-check answer. A rejected document reports failure and leaves the object usable.

#include <cstdint>
#include <cstring>
#include <vector>

#if OXLADE_FUZZ_TARGET_WAVENET
#include "modelling/WaveNetEngine.h"
#elif OXLADE_FUZZ_TARGET_WAVESHAPER
#include "modelling/Waveshaper.h"
#elif OXLADE_FUZZ_TARGET_CLIPPER
#include "dsp/AsymTanhClipper.h"
#elif OXLADE_FUZZ_TARGET_UPDATE
#include "core/UpdateCheck.h"
#endif

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The bytes are handed over with their size, since a fuzzer input carries no terminating zero.
    const auto* text = reinterpret_cast<const char*> (data);
#if OXLADE_FUZZ_TARGET_WAVENET
    oxlade::WaveNetCPU engine;
    // Only an accepted model is run, through prepare, reset and both the mono and stereo paths, on
    // one 64-sample block of constant 0.25.
    if (engine.loadModel (text, size))
    {
        engine.prepare (48000.0, 64);
        engine.setSampleRate (48000.0);
        std::vector<float> in (64, 0.25f), out (64, 0.0f), out2 (64, 0.0f);
        engine.reset();
        engine.processMono (in.data(), out.data(), 64);
        engine.processStereo (in.data(), in.data(), out.data(), out2.data(), 64);
    }
#elif OXLADE_FUZZ_TARGET_WAVESHAPER
    oxlade::WaveshaperTable table;
    if (oxlade::loadWaveshaperTable (text, size, table))
    {
        // Writing each result into a volatile keeps the interpolation calls from being optimised
        // away; 0.25 is exact in binary, so x lands on 4.0 and 33 points are read.
        volatile double sink = 0.0;
        for (double x = -4.0; x <= 4.0; x += 0.25)
            sink = sink + oxlade::interpolateTable (x, table);
    }
#elif OXLADE_FUZZ_TARGET_CLIPPER
    oxlade::AsymTanhClipper clipper;
    if (clipper.loadFromJson (text, size))
    {
        volatile float sink = 0.0f;
        // Each of modes 1 and 2 is applied, then fed inputs from -8 to 8 in steps of 0.5.
        for (int mode : { 1, 2 })
        {
            clipper.applyChoice (mode);
            for (int i = -16; i <= 16; ++i)
                sink = sink + clipper.processSample ((float) i * 0.5f);
        }
    }
#elif OXLADE_FUZZ_TARGET_UPDATE
    namespace uc = oxlade::updatecheck;
    // The size is given explicitly, so the text ends where the input ends.
    if (auto answer = uc::parseAnswer (juce::String::fromUTF8 (text, (int) size)))
    {
        // Only a plain version number is ever newer, and only an https address on the
        // endpoint's own host is ever shown.
        if (uc::isNewerVersion (answer->latest) && !uc::isPlainVersion (answer->latest))
            __builtin_trap();
        // The answer's address is judged against the default endpoint's host, so a download link
        // or redirect to any other host must be refused.
        const juce::String endpoint (uc::defaultEndpoint);
        if (uc::isAcceptedDownloadUrl (answer->url, endpoint) && answer->url.isNotEmpty()
            && (!answer->url.startsWithIgnoreCase ("https://") || uc::hostOf (answer->url) != uc::hostOf (endpoint)))
            __builtin_trap();
        if (uc::isAllowedRedirect (endpoint, answer->url) && !answer->url.startsWithIgnoreCase ("https://"))
            __builtin_trap();
    }
#endif
    // libFuzzer expects 0 here; a broken rule ends the run through the traps instead.
    return 0;
}
