// Fuzz targets that need the processor: host state (setStateInformation) and preset files.
// Whatever the bytes, the instance must survive, keep working and stay able to save and
// restore its state, with every value finite and in range; nothing else may change when the
// data is rejected.

#include "core/OxladeEQProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
struct Environment
{
    Environment()
    {
        // Presets and the update-check record go to a scratch folder; the check never leaves the machine.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("oxlade-fuzz", "", false);
        folder.createDirectory();
        setenv ("OXLADE_DATA_DIR", folder.getFullPathName().toRawUTF8(), 1);
        setenv ("OXLADE_UPDATE_URL", "http://127.0.0.1:1/oxlade/version.json", 1);
        processor = std::make_unique<oxlade::OxladeEQProcessor>();
        processor->prepareToPlay (48000.0, 64);
        presetFile = folder.getChildFile ("fuzz.hlpd");
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder, presetFile;
    std::unique_ptr<oxlade::OxladeEQProcessor> processor;
};

Environment& environment()
{
    static Environment env;
    return env;
}

/** What a state or preset may never leave behind, whatever it held: a value that is not a
    number or lies outside its parameter's range, a calibration offset beyond the measurement's
    own range, or a saved state the restore refuses. */
void checkInvariants (oxlade::OxladeEQProcessor& p)
{
    for (auto* base : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (base))
        {
            const float v = p.parameters.getRawParameterValue (r->getParameterID())->load();
            const auto& range = r->getNormalisableRange();
            if (!std::isfinite (v) || v < range.start || v > range.end)
                __builtin_trap();
        }
    const float refCal = p.refCalInDb.load();
    if (!std::isfinite (refCal) || std::abs (refCal) > 24.0f)
        __builtin_trap();
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    if (!p.restoreState (saved.getData(), (int) saved.getSize()))
        __builtin_trap();
}

void exercise (oxlade::OxladeEQProcessor& p)
{
    checkInvariants (p);
    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    for (int i = 0; i < 64; ++i)
        block.setSample (0, i, 0.1f), block.setSample (1, i, -0.1f);
    p.processBlock (block, midi);
    p.runDeferredWork();

    // Whatever was accepted must save and restore again.
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    p.setStateInformation (saved.getData(), (int) saved.getSize());

    // Both A/B slots, whatever the state put into them, switch in and save again.
    p.switchToSlot (true);
    checkInvariants (p);
    p.switchToSlot (false);
    checkInvariants (p);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& env = environment();
#if OXLADE_FUZZ_PRESET
    env.presetFile.replaceWithData (data, size);
    env.processor->loadPresetFile (env.presetFile, size % 2 == 1);
#else
    env.processor->setStateInformation (data, (int) std::min<size_t> (size, 1 << 20));
#endif
    exercise (*env.processor);
    return 0;
}
