// What an instance costs a session of many: its memory, the time to create and prepare it, and
// what running many of them in turn costs against one alone (stereo, 48 kHz, 512-sample blocks).
//
// - BM_InstanceMemory/<setting>: one instance, then sixteen more, each created, prepared and run
//   for a second of noise with no editor (factory settings; the neural engine at x1; at x4, where
//   its histories are longest). "first_instance_mb" is the resident-set growth of the first
//   (it includes what the process decodes once and shares), "rss_mb_per_instance" and
//   "heap_mb_per_instance" that of each of the sixteen after it (resident set from
//   /proc/self/statm; heap from the allocator's count of bytes in use). Linux only.
// - BM_InstanceCreatePrepare: constructing an instance and preparing it, as a host does when a
//   session opens (destruction is not timed).
// - BM_SessionInTurn/<engine>/<N>: N instances each process one block in turn, as a host running
//   N channels on one core does; items_per_second counts instance blocks, so N = 1 against N = 16
//   is the price of the instances crowding each other out of the caches.
// Times are CPU times (the machines these run on are shared).

#include "BenchProcessor.h"
#include "tests/support/ResidentMemory.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#if JUCE_LINUX
#include <malloc.h>
#include <unistd.h>
#endif

namespace
{
constexpr double benchRate = 48000.0;
constexpr int benchBlock = 512;

using oxlade::bench::Setting;

std::unique_ptr<oxlade::OxladeEQProcessor> makePreparedInstance (const std::vector<Setting>& settings = {})
{
    return oxlade::bench::makePreparedProcessor (settings, benchRate, benchBlock);
}

#if JUCE_LINUX
using oxlade::test::residentBytes;

double heapBytesInUse()
{
    const auto info = mallinfo2();
    return (double) info.uordblks + (double) info.hblkhd;
}

void runMemory (benchmark::State& state, const std::vector<Setting>& settings)
{
    constexpr int count = 16;
    const oxlade::bench::NoiseTable noise (benchBlock);
    juce::AudioBuffer<float> buffer (2, benchBlock);
    juce::MidiBuffer midi;
    auto run = [&] (oxlade::OxladeEQProcessor& p) {
        for (int i = 0; i < (int) (benchRate / benchBlock); ++i)
        {
            noise.fill (buffer, i);
            p.processBlock (buffer, midi);
        }
    };

    double first = 0.0, rss = 0.0, heap = 0.0;
    for (auto _ : state)
    {
        const double rss0 = residentBytes();
        auto one = makePreparedInstance (settings);
        run (*one);
        const double rss1 = residentBytes(), heap1 = heapBytesInUse();
        std::vector<std::unique_ptr<oxlade::OxladeEQProcessor>> many;
        for (int i = 0; i < count; ++i)
        {
            many.push_back (makePreparedInstance (settings));
            run (*many.back());
        }
        first = rss1 - rss0;
        rss = (residentBytes() - rss1) / count;
        heap = (heapBytesInUse() - heap1) / count;
    }
    constexpr double mb = 1024.0 * 1024.0;
    state.counters["first_instance_mb"] = first / mb;
    state.counters["rss_mb_per_instance"] = rss / mb;
    state.counters["heap_mb_per_instance"] = heap / mb;
}

void registerMemory()
{
    const std::pair<const char*, std::vector<Setting>> settings[] = {
        { "Factory", {} },
        { "HybridX1", { { "mode", "Hybrid" }, { "hybridMode", "Hybrid" }, { "drive", "100" } } },
        { "HybridX4", { { "mode", "Hybrid" }, { "hybridMode", "Hybrid" }, { "drive", "100" }, { "oversample", "x4" } } },
    };
    for (const auto& [name, values] : settings)
        benchmark::RegisterBenchmark ((std::string ("BM_InstanceMemory/") + name).c_str(),
                                      [values = values] (benchmark::State& state) { runMemory (state, values); })
            ->Iterations (1)
            ->Unit (benchmark::kMillisecond);
}

const bool memoryRegistered = (registerMemory(), true);
#endif

void BM_InstanceCreatePrepare (benchmark::State& state)
{
    std::unique_ptr<oxlade::OxladeEQProcessor> processor;
    for (auto _ : state)
    {
        processor = makePreparedInstance();
        benchmark::DoNotOptimize (processor.get());
        state.PauseTiming();
        processor.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_InstanceCreatePrepare)->Unit (benchmark::kMillisecond);

void runSession (benchmark::State& state, const std::vector<Setting>& settings)
{
    const auto count = (int) state.range (0);
    std::vector<std::unique_ptr<oxlade::OxladeEQProcessor>> instances;
    for (int i = 0; i < count; ++i)
        instances.push_back (makePreparedInstance (settings));

    const oxlade::bench::NoiseTable noise (benchBlock);
    juce::AudioBuffer<float> buffer (2, benchBlock);
    juce::MidiBuffer midi;
    int next = 0;
    for (auto _ : state)
    {
        for (auto& p : instances)
        {
            noise.fill (buffer, next++);
            p->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
    }
    state.SetItemsProcessed (state.iterations() * count);
}

void registerSessions()
{
    const std::pair<const char*, std::vector<Setting>> engines[] = {
        { "Standard", { { "mode", "Standard" }, { "drive", "100" } } },
        { "Hybrid", { { "mode", "Hybrid" }, { "hybridMode", "Hybrid" }, { "drive", "100" } } },
        { "HybridX4", { { "mode", "Hybrid" }, { "hybridMode", "Hybrid" }, { "drive", "100" }, { "oversample", "x4" } } },
    };
    for (const auto& [name, settings] : engines)
        benchmark::RegisterBenchmark ((std::string ("BM_SessionInTurn/") + name).c_str(),
                                      [settings = settings] (benchmark::State& state) { runSession (state, settings); })
            ->Arg (1)
            ->Arg (16);
}

const bool sessionsRegistered = (registerSessions(), true);
} // namespace
