// The whole processor on digital silence against the same processor on programme, per engine
// (stereo, 48 kHz, x1, 512-sample blocks). On silence the processor first runs until it sleeps
// (outside the timing), so the figure is what a silent track costs once its tail has died away;
// "asleep" reports whether it stayed asleep through the timed blocks. Compare the two rows of
// one engine for the ratio.

#include "BenchProcessor.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int block = 512;
constexpr double rate = 48000.0;

using oxlade::bench::Setting;

void runEngine (benchmark::State& state, const std::vector<Setting>& settings, bool silent)
{
    const auto instance = oxlade::bench::makePreparedProcessor (settings, rate, block);
    auto& processor = *instance;
    const oxlade::bench::NoiseTable noise (block, silent);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    if (silent)
        for (int i = 0; i < (int) (10.0 * rate / block) && !processor.chain().isAsleep(); ++i)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
        }

    int next = 0;
    for (auto _ : state)
    {
        noise.fill (buffer, next++);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.counters["realtime_factor"] = benchmark::Counter (block / rate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["asleep"] = processor.chain().isAsleep() ? 1.0 : 0.0;
}

void registerSilenceBench()
{
    struct Engine
    {
        const char* name;
        std::vector<Setting> settings;
    };
    const Engine engines[] = {
        { "EQ only", { { "lfGain", "6" }, { "hmfGain", "4" } } },
        { "Standard", { { "mode", "Standard" }, { "drive", "100" }, { "lfGain", "6" } } },
        { "Hybrid", { { "mode", "Hybrid" }, { "hybridMode", "Hybrid" }, { "drive", "100" }, { "lfGain", "6" } } },
        { "Boost Hybrid", { { "mode", "Hybrid" }, { "hybridMode", "Boost Hybrid" }, { "drive", "100" }, { "lfGain", "6" } } },
    };
    for (const auto& engine : engines)
        for (bool silent : { false, true })
        {
            const std::string name = std::string ("BM_Silence/") + engine.name + (silent ? "/silence" : "/programme");
            benchmark::RegisterBenchmark (name.c_str(), [settings = engine.settings, silent] (benchmark::State& state) { runEngine (state, settings, silent); })
                ->UseRealTime();
        }
}

const bool silenceBenchRegistered = (registerSilenceBench(), true);
} // namespace
