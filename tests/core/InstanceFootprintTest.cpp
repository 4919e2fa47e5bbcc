// What one more instance costs a session: its resident memory, with no editor, while it runs.
// The process's shared data (model weights, tables, the clipper fit) is decoded by the first
// instance; every further one must stay within 4 MB, in the settings with the longest neural
// histories too.

#include "ProcessorFixture.h"
#include "tests/support/ResidentMemory.h"

#include <memory>
#include <vector>

using namespace oxlade;
using namespace oxlade::test;

namespace
{
#if JUCE_LINUX
double residentMegabytes()
{
    return oxlade::test::residentBytes() / (1024.0 * 1024.0);
}

/** An instance prepared as a host would, run for half a second of noise. */
std::unique_ptr<ProcessorHarness> runningInstance (double rate, const std::vector<std::pair<const char*, float>>& settings)
{
    auto h = std::make_unique<ProcessorHarness>();
    h->processor = std::make_unique<OxladeEQProcessor> (InstanceOptions{ false, false });
    for (const auto& [id, value] : settings)
        h->set (id, value);
    h->prepare (rate, 512);
    auto noise = makeNoise (2, (int) (rate / 2), 5, 0.25f);
    h->process (noise);
    return h;
}
#endif
} // namespace

TEST (InstanceFootprint, EachFurtherInstanceStaysWithinFourMegabytesResident)
{
#if JUCE_LINUX
    struct Case
    {
        const char* name;
        double rate;
        std::vector<std::pair<const char*, float>> settings;
    };
    // "mode" 1 = Hybrid, "hybridMode" 1 = Hybrid, "oversample" 2 = x4: at 192 kHz the neural
    // engine's dilations reach their largest (8 times the base).
    const Case cases[] = {
        { "factory settings, 48 kHz", 48000.0, {} },
        { "Hybrid, drive 100, x4, 48 kHz", 48000.0, { { "mode", 1.0f }, { "hybridMode", 1.0f }, { "drive", 100.0f }, { "oversample", 2.0f } } },
        { "Hybrid, drive 100, x4, 192 kHz", 192000.0, { { "mode", 1.0f }, { "hybridMode", 1.0f }, { "drive", 100.0f }, { "oversample", 2.0f } } },
    };
    constexpr int count = 6;
    const auto first = runningInstance (48000.0, {});
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const double before = residentMegabytes();
        std::vector<std::unique_ptr<ProcessorHarness>> instances;
        for (int i = 0; i < count; ++i)
            instances.push_back (runningInstance (c.rate, c.settings));
        EXPECT_TRUE (instances.back()->processor->wasWaveNetActiveLastBlock() == !c.settings.empty());
        const double perInstance = (residentMegabytes() - before) / count;
        EXPECT_LE (perInstance, 4.0);
        std::printf ("[ figure   ] %s: %.2f MB resident per further instance\n", c.name, perInstance);
    }
#else
    GTEST_SKIP() << "reads the resident set from /proc";
#endif
}
