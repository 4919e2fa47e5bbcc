// The whole plug-in as a host runs it: the built VST3 loaded through JUCE's hosting classes (as
// the hosting test does), stereo, 48 kHz, 512-sample blocks, each engine setting applied through
// the host's parameters. Reported as a realtime factor (seconds of audio per second of wall-clock
// time); the bypassed plug-in in the same run is the baseline (the host call and the wrapper).
//
//   oxlade_host_bench [--benchmark_filter=...]     (OXLADE_VST3_BUNDLE names another bundle)

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

using Setting = std::pair<const char*, const char*>; // parameter name as the host sees it, value text

std::unique_ptr<juce::AudioPluginInstance> loadVst3 (std::string& error)
{
    const juce::File bundle (juce::SystemStats::getEnvironmentVariable ("OXLADE_VST3_BUNDLE", OXLADE_VST3_BUNDLE));
    static juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.size() != 1)
    {
        error = "no plug-in in " + bundle.getFullPathName().toStdString();
        return nullptr;
    }
    juce::String message;
    auto instance = format.createInstanceFromDescription (*found[0], rate, block, message);
    if (instance == nullptr)
        error = message.toStdString();
    return instance;
}

bool applySetting (juce::AudioPluginInstance& plugin, const Setting& setting)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == setting.first)
        {
            p->setValueNotifyingHost (p->getValueForText (setting.second));
            return true;
        }
    return false;
}

void runHosted (benchmark::State& state, const std::vector<Setting>& settings)
{
    std::string error;
    auto plugin = loadVst3 (error);
    if (plugin == nullptr)
    {
        state.SkipWithError (error.c_str());
        return;
    }
    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add (juce::AudioChannelSet::stereo());
    stereo.outputBuses.add (juce::AudioChannelSet::stereo());
    plugin->setBusesLayout (stereo);
    plugin->prepareToPlay (rate, block);
    for (const auto& s : settings)
        if (!applySetting (*plugin, s))
        {
            state.SkipWithError ((std::string ("no parameter ") + s.first).c_str());
            return;
        }

    // Programme material: the chain benchmark's uniform noise (-10.8 dBFS RMS), different per side, so no stage can
    // rest; the host hands each change over with the blocks, so a few run before timing starts.
    juce::AudioBuffer<float> noise (2, block * 64);
    juce::Random random (2812);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (c, i, random.nextFloat() - 0.5f);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    int next = 0;
    auto fill = [&] {
        const int offset = (next++ % 64) * block;
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, noise, c, offset, block);
    };
    for (int i = 0; i < 50; ++i)
    {
        fill();
        plugin->processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        fill();
        plugin->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    if (!std::isfinite (buffer.getSample (0, 0)))
        state.SkipWithError ("the plug-in's output is not finite");
    state.counters["realtime_factor"] = benchmark::Counter (block / rate, benchmark::Counter::kIsIterationInvariantRate);
    plugin->releaseResources();
}

void registerAll()
{
    struct Case
    {
        const char* name;
        std::vector<Setting> settings;
    };
    // The engine settings of the chain benchmark (BM_Chain), so the two can be compared.
    const std::vector<Setting> standard = { { "Mode", "Standard" }, { "Drive", "100" }, { "Analog Expansion", "50" }, { "LECF", "5" }, { "LF Gain", "6" } };
    const std::vector<Setting> hybrid = { { "Mode", "Hybrid" }, { "Hybrid", "Hybrid" }, { "Drive", "100" }, { "LECF", "5" }, { "LF Gain", "6" } };
    auto with = [] (std::vector<Setting> settings, const char* factor) {
        settings.push_back ({ "Oversample", factor });
        return settings;
    };
    const Case cases[] = {
        { "Bypassed", { { "Bypass", "on" } } },
        { "Standard/x1", with (standard, "x1") },
        { "Hybrid/x1", with (hybrid, "x1") },
        { "Hybrid/x4", with (hybrid, "x4") },
    };
    for (const auto& c : cases)
        benchmark::RegisterBenchmark ((std::string ("BM_HostedVst3/") + c.name).c_str(), [settings = c.settings] (benchmark::State& state) { runHosted (state, settings); })
            ->UseRealTime()
            ->Unit (benchmark::kMicrosecond);
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    registerAll();
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
