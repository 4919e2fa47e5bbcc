// Silence and the tail. The processor sleeps through digital silence once its output has died
// away (exact zeros out, no stage running) and wakes on the first sample that is not zero; what
// it then plays is checked against a twin that never slept. getTailLengthSeconds is checked
// against the impulse response measured through the whole processor.

#include "AllocationGuard.h"
#include "ProcessorFixture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace oxlade;
using namespace oxlade::test;

namespace
{
struct Setting
{
    const char* id;
    float value;
};
using Settings = std::vector<Setting>;

void apply (OxladeEQProcessor& p, const Settings& settings)
{
    for (const auto& s : settings)
    {
        auto* param = p.parameters.getParameter (s.id);
        ASSERT_NE (param, nullptr) << s.id;
        param->setValueNotifyingHost (param->convertTo0to1 (s.value));
    }
}

std::unique_ptr<ProcessorHarness> makeProcessor (double rate, const Settings& settings, int block = 512)
{
    auto h = std::make_unique<ProcessorHarness>();
    apply (*h->processor, settings);
    h->prepare (rate, block);
    return h;
}

/** Feeds silent blocks until the processor sleeps; returns the seconds it took, or -1. */
double runUntilAsleep (ProcessorHarness& h, double limitSeconds)
{
    juce::AudioBuffer<float> b (h.channels, h.blockSize);
    for (int done = 0; done < (int) (limitSeconds * h.rate); done += h.blockSize)
    {
        if (h.processor->chain().isAsleep())
            return done / h.rate;
        b.clear();
        h.processor->processBlock (b, h.midi);
    }
    return -1.0;
}

//==============================================================================
// The tail: an impulse at -20 dBFS (where the clipper and the line stage add no DC of their own)
// into a processor at rest, the time until the output stays 120 dB below it, against the
// reported tail.

struct TailCase
{
    const char* name;
    double rate;
    Settings settings;
};

const std::vector<TailCase>& tailCases()
{
    static const std::vector<TailCase> cases = {
        { "defaults", 48000.0, {} },
        { "LF bell +12 dB at 30 Hz, LMF +12 dB at 75 Hz narrow", 48000.0, { { "lfShelf", 0.0f }, { "lfStep", 30.0f }, { "lfGain", 12.0f }, { "contQ", 1.0f }, { "lmfFreq", 75.0f }, { "lmfGain", 12.0f }, { "lmfQ", 1.3f } } },
        { "FLTR and a -12 dB LF shelf, 96 kHz", 96000.0, { { "fltr", 1.0f }, { "lfStep", 30.0f }, { "lfGain", -12.0f } } },
        { "-12 dB LF shelf, output +12 dB, Accurate clipper, 96 kHz", 96000.0, { { "lfStep", 30.0f }, { "lfGain", -12.0f }, { "outputTrim", 12.0f }, { "clipper", 2.0f } } },
        { "Standard drive 100, LECF 10, x2", 48000.0, { { "drive", 100.0f }, { "lecfFreq", 10.0f }, { "oversample", 1.0f } } },
        { "Hybrid drive 100, x1", 48000.0, { { "mode", 1.0f }, { "hybridMode", 1.0f }, { "drive", 100.0f } } },
        { "Boost Hybrid drive 60, x4, 44.1 kHz", 44100.0, { { "mode", 1.0f }, { "hybridMode", 2.0f }, { "drive", 60.0f }, { "oversample", 2.0f } } },
        { "Hybrid drive 100, LF +12 dB, x2, 88.2 kHz", 88200.0, { { "mode", 1.0f }, { "hybridMode", 1.0f }, { "drive", 100.0f }, { "lfGain", 12.0f }, { "oversample", 1.0f } } },
    };
    return cases;
}

TEST (Tail, ReportedTailHoldsTheMeasuredDecayOfAnImpulse)
{
    for (const auto& c : tailCases())
    {
        SCOPED_TRACE (c.name);
        auto h = makeProcessor (c.rate, c.settings);
        ASSERT_TRUE (allModelEnginesLoaded (*h->processor));
        const double reported = h->processor->getTailLengthSeconds();

        // At rest first (asleep: exact zeros), then the impulse and long enough to see it end.
        ASSERT_GT (runUntilAsleep (*h, 30.0), 0.0);
        const int length = (int) ((2.0 * reported + 0.5) * c.rate);
        juce::AudioBuffer<float> b (2, length);
        b.clear();
        b.setSample (0, 0, 0.1f);
        b.setSample (1, 0, 0.1f);
        h->process (b);
        int last = -1;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < length; ++i)
                if (std::abs (b.getSample (ch, i)) >= 1.0e-7f)
                    last = std::max (last, i);
        const double measured = (last + 1) / c.rate;
        RecordProperty (std::string ("tail ") + c.name, juce::String (reported, 3).toStdString() + " s reported, " + juce::String (measured, 3).toStdString() + " s measured");
        EXPECT_LE (measured, reported);
        EXPECT_LE (reported, 1.5 * measured);
    }
}

//==============================================================================
// Sleeping through silence.

struct Engine
{
    const char* name;
    Settings settings;
};

const std::vector<Engine>& engines()
{
    static const std::vector<Engine> list = {
        { "Standard", { { "drive", 60.0f }, { "lfGain", 6.0f } } },
        { "Hybrid", { { "mode", 1.0f }, { "hybridMode", 1.0f }, { "drive", 100.0f } } },
        { "Boost Hybrid", { { "mode", 1.0f }, { "hybridMode", 2.0f }, { "drive", 80.0f }, { "lecfFreq", 4.0f } } },
    };
    return list;
}

/** Programme: noise at -12 dBFS and a 40 Hz tone at -12 dBFS (what the DC blocker remembers). */
juce::AudioBuffer<float> programme (double rate, double seconds, int seed)
{
    const int n = (int) (seconds * rate);
    auto b = makeNoise (2, n, seed, 0.25f);
    auto tone = makeSine (2, n, 40.0, rate, 0.25f);
    for (int c = 0; c < 2; ++c)
        b.addFrom (c, 0, tone, c, 0, n);
    return b;
}

bool allZero (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (b.getSample (c, i) != 0.0f)
                return false;
    return true;
}

TEST (Silence, ExactZerosOutAfterTheTailForEveryEngineOversamplingAndRateFamily)
{
    if (!allocationCountingAvailable())
        GTEST_SKIP() << "allocation counting is not available in this build";
    for (const auto& engine : engines())
        for (float oversample : { 0.0f, 1.0f, 2.0f })
            for (double rate : { 48000.0, 44100.0 })
            {
                SCOPED_TRACE (std::string (engine.name) + " x" + std::to_string (1 << (int) oversample) + " at " + std::to_string ((int) rate));
                auto settings = engine.settings;
                settings.push_back ({ "oversample", oversample });
                auto h = makeProcessor (rate, settings);
                auto& p = *h->processor;
                p.analyserFeedEnabled.store (true);
                const double tail = p.getTailLengthSeconds();

                auto music = programme (rate, 0.3, 3);
                h->process (music);
                ASSERT_FALSE (p.chain().isAsleep());

                // Silence until the chain sleeps: not before the tail has passed, and once the
                // output has died away below -150 dBFS (from a -6 dBFS programme: 150 dB of the
                // DC blocker's 109 dB/s, the slowest decay here), with 0.1 s of it seen. Then
                // asleep: exact zeros, meters falling to their floor, the analyser emptied. Then a
                // block of programme wakes it. No allocation or lock anywhere on the way.
                juce::AudioBuffer<float> b (2, h->blockSize);
                auto wakeBlock = programme (rate, h->blockSize / rate, 9);
                std::vector<float> ring ((size_t) AnalyserRing::size);
                AllocationGuard guard;
                int silentBlocks = 0;
                while (!p.chain().isAsleep() && silentBlocks < (int) (10.0 * rate / h->blockSize))
                {
                    b.clear();
                    p.processBlock (b, h->midi);
                    ++silentBlocks;
                }
                const double slept = silentBlocks * h->blockSize / rate;
                ASSERT_TRUE (p.chain().isAsleep());
                EXPECT_GT (slept, tail);
                EXPECT_LT (slept, 150.0 / 109.0 + 0.1 + 0.3);
                for (int i = 0; i < (int) (4.0 * rate / h->blockSize); ++i)
                {
                    b.clear();
                    p.processBlock (b, h->midi);
                    ASSERT_TRUE (allZero (b));
                }
                EXPECT_TRUE (p.chain().isAsleep());
                for (int c = 0; c < 2; ++c)
                {
                    EXPECT_LE (p.outputMeter.readPeakDb (c), LevelMeterState::floorDb);
                    EXPECT_LE (p.inputMeter.readPeakDb (c), LevelMeterState::floorDb);
                    EXPECT_LT (p.outputMeter.readRmsDb (c), -150.0f);
                }
                for (auto* analyser : { &p.analyserFifoPre, &p.analyserFifoPost })
                {
                    analyser->copyLatest (ring.data(), AnalyserRing::size);
                    EXPECT_TRUE (std::all_of (ring.begin(), ring.end(), [] (float v) { return v == 0.0f; }));
                }
                p.processBlock (wakeBlock, h->midi);
                EXPECT_FALSE (p.chain().isAsleep());
                EXPECT_FALSE (allZero (wakeBlock));
                EXPECT_EQ (guard.count(), 0u);
                EXPECT_EQ (guard.locks(), 0u);
            }
}

//==============================================================================
// A processor that sleeps through silence against a twin that never sleeps: both get the same
// programme, silence until the first sleeps, the same event while it sleeps, then programme
// again. Their outputs may differ by what the frozen filter states had still to decay, which
// stays under -140 dBFS (Chain::sleepThrough states it stage by stage).

/** What happens while the first processor sleeps; `step` counts the blocks it has run for. */
using Event = std::function<void (ProcessorHarness&, int step)>;

struct WakeCase
{
    const char* name;
    int engine;
    float oversample;
    double rate;
    Event event;
    bool doublePrecision = false;
};

Event setting (Settings settings)
{
    return [settings] (ProcessorHarness& h, int) { apply (*h.processor, settings); };
}

constexpr double bound = 1.0e-7; // -140 dBFS

template <typename Sample>
void processBoth (ProcessorHarness& a, ProcessorHarness& b, const juce::AudioBuffer<float>& input, double& worst, double& largest)
{
    for (int pos = 0; pos < input.getNumSamples(); pos += a.blockSize)
    {
        const int n = std::min (a.blockSize, input.getNumSamples() - pos);
        juce::AudioBuffer<Sample> x (2, n), y (2, n);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                x.setSample (c, i, (Sample) input.getSample (c, pos + i));
        y.makeCopyOf (x);
        a.processor->processBlock (x, a.midi);
        b.processor->processBlock (y, b.midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
            {
                // Beyond -140 dBFS, one rounding step of the output sample itself (a state
                // that differs at all may round a sample above 0.5 the other way).
                const auto ref = (float) y.getSample (c, i);
                const double step = std::nextafter (std::abs (ref), 2.0f) - std::abs (ref);
                const double difference = std::abs ((double) x.getSample (c, i) - (double) y.getSample (c, i));
                worst = std::max (worst, difference - std::max (0.0, step - bound));
                largest = std::max (largest, difference);
            }
    }
}

TEST (Silence, WakingOnProgrammeMatchesAProcessorThatNeverSlept)
{
    juce::MemoryBlock otherState;
    {
        ProcessorHarness other;
        apply (*other.processor, { { "lfGain", -6.0f }, { "hmfGain", 4.0f }, { "drive", 30.0f }, { "mode", 0.0f } });
        other.processor->getStateInformation (otherState);
    }

    const std::vector<WakeCase> cases = {
        { "Standard x1 48 kHz", 0, 0.0f, 48000.0, {} },
        { "Standard x4 44.1 kHz", 0, 2.0f, 44100.0, {} },
        { "Hybrid x1 44.1 kHz", 1, 0.0f, 44100.0, {} },
        { "Hybrid x4 48 kHz", 1, 2.0f, 48000.0, {} },
        { "Boost Hybrid x2 48 kHz", 2, 1.0f, 48000.0, {} },
        { "Boost Hybrid x2 44.1 kHz, double precision", 2, 1.0f, 44100.0, {}, true },
        { "Hybrid x2 48 kHz, band gain, drive and trim changed while asleep", 1, 1.0f, 48000.0, setting ({ { "lfGain", 9.0f }, { "drive", 50.0f }, { "outputTrim", -6.0f } }) },
        { "Hybrid x1 44.1 kHz, M/S and oversampling switched while asleep", 1, 0.0f, 44100.0, setting ({ { "msStereoMode", 0.0f }, { "oversample", 1.0f } }) },
        { "Standard x2 48 kHz, automation in every block while asleep", 0, 1.0f, 48000.0, [] (ProcessorHarness& h, int step) {
             apply (*h.processor, { { "lmfFreq", (float) (200 + 40 * (step % 10)) }, { "drive", (float) (20 + step % 50) } });
         } },
        { "Hybrid x1 48 kHz, a state restored while asleep", 1, 0.0f, 48000.0, [&otherState] (ProcessorHarness& h, int) { h.processor->setStateInformation (otherState.getData(), (int) otherState.getSize()); } },
        { "Standard x1 44.1 kHz, bypassed and back while asleep", 0, 0.0f, 44100.0, setting ({ { "bypass", 1.0f } }) },
        { "Hybrid x1 48 kHz, host reset while asleep", 1, 0.0f, 48000.0, [] (ProcessorHarness& h, int) { h.processor->reset(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto settings = engines()[(size_t) c.engine].settings;
        settings.push_back ({ "oversample", c.oversample });
        auto sleeper = makeProcessor (c.rate, settings);
        auto reference = makeProcessor (c.rate, settings);
        reference->processor->setSleepAllowed (false);
        if (c.doublePrecision)
            for (auto* h : { sleeper.get(), reference.get() })
            {
                h->processor->setProcessingPrecision (juce::AudioProcessor::doublePrecision);
                h->prepare (c.rate, h->blockSize);
            }

        double largest = 0.0;
        auto run = [&] (const juce::AudioBuffer<float>& input, double& worst) {
            if (c.doublePrecision)
                processBoth<double> (*sleeper, *reference, input, worst, largest);
            else
                processBoth<float> (*sleeper, *reference, input, worst, largest);
        };

        double worst = 0.0;
        run (programme (c.rate, 0.3, 5), worst);
        juce::AudioBuffer<float> silence (2, sleeper->blockSize);
        silence.clear();
        int blocks = 0;
        while (!sleeper->processor->chain().isAsleep() && blocks++ < (int) (10.0 * c.rate / sleeper->blockSize))
            run (silence, worst);
        ASSERT_TRUE (sleeper->processor->chain().isAsleep());
        ASSERT_FALSE (reference->processor->chain().isAsleep());

        // Asleep for 0.2 s, the event after the first 0.1 s (automation: in every block from
        // there), then 0.3 s more of silence, during which a bypass is taken back.
        const int blocksPerTenth = (int) (0.1 * c.rate / sleeper->blockSize);
        for (int i = 0; i < 6 * blocksPerTenth; ++i)
        {
            const bool automation = std::string (c.name).find ("automation") != std::string::npos;
            if (c.event && (i == blocksPerTenth || (automation && i > blocksPerTenth && i < 3 * blocksPerTenth)))
                for (auto* h : { sleeper.get(), reference.get() })
                    c.event (*h, i);
            if (i == 3 * blocksPerTenth && std::string (c.name).find ("bypass") != std::string::npos)
                for (auto* h : { sleeper.get(), reference.get() })
                    apply (*h->processor, { { "bypass", 0.0f } });
            run (silence, worst);
        }
        EXPECT_LE (worst, bound) << "during the silence";
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR (sleeper->processor->outputMeter.readPeakDb (ch), reference->processor->outputMeter.readPeakDb (ch), 0.01);

        worst = 0.0;
        run (programme (c.rate, 0.5, 7), worst);
        EXPECT_LE (worst, bound) << "after waking: " << 20.0 * std::log10 (worst + 1e-30) << " dBFS";
        EXPECT_FALSE (sleeper->processor->chain().isAsleep());
        RecordProperty (c.name, "largest difference " + juce::String (20.0 * std::log10 (largest + 1e-30), 1).toStdString() + " dBFS");
    }
}
} // namespace
