#include "AllocationGuard.h"
#include "ProcessorFixture.h"

#include <mutex>
#include <thread>

using namespace oxlade;
using namespace oxlade::test;

TEST (ProcessorShell, BusLayouts)
{
    OxladeEQProcessor p;
    auto layout = [] (juce::AudioChannelSet in, juce::AudioChannelSet out) {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    using S = juce::AudioChannelSet;
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (S::mono(), S::mono())));
    EXPECT_TRUE (p.checkBusesLayoutSupported (layout (S::stereo(), S::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (S::mono(), S::stereo())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (S::stereo(), S::mono())));
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout (S::create5point1(), S::create5point1())));
    EXPECT_EQ (p.getBusCount (true), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
}

TEST (ProcessorShell, FactoryFacts)
{
    OxladeEQProcessor p;
    EXPECT_EQ (p.getName(), "Oxlade");
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default"); // validators reject a nameless program
    p.changeProgramName (0, "x");
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_TRUE (p.supportsDoublePrecisionProcessing());
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    // Not 0: the ~2 Hz DC blocker alone rings for about 0.47 s down to -120 dB (the Tail tests
    // measure it through the processor).
    EXPECT_GT (p.getTailLengthSeconds(), 0.45);
    EXPECT_LT (p.getTailLengthSeconds(), 0.6);
    ASSERT_NE (p.getBypassParameter(), nullptr);
    EXPECT_EQ (p.getBypassParameter(), p.parameters.getParameter ("bypass"));
    EXPECT_EQ (juce::String (JucePlugin_Manufacturer), "Harlund");
    EXPECT_EQ (juce::String (JucePlugin_VersionString), OXLADE_PROJECT_VERSION);
    EXPECT_EQ (juce::String (JucePlugin_Vst3Category), "Fx|EQ");
}

TEST (Pipeline, BypassIsBitIdenticalAndZeroesCpuLoad)
{
    ProcessorHarness h;
    h.set ("lmfGain", 6.0f);
    h.set ("inputTrim", 5.0f);
    h.prepare (48000.0, 256);
    auto in = makeNoise (2, 256 * 8);
    h.process (in); // warm up so cpuLoad is non-zero
    EXPECT_GT (h.processor->cpuLoad.load(), 0.0f);

    // Bypass crosses over from the chain in 5 ms (240 samples); from the end of that crossfade
    // on, the output is the input itself.
    h.set ("bypass", 1.0f);
    auto buffer = makeNoise (2, 256 * 4, 7);
    const auto original = buffer;
    h.process (buffer);
    const int crossfade = 240;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = crossfade; i < buffer.getNumSamples(); ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i)) << ch << " " << i;
    EXPECT_EQ (h.processor->cpuLoad.load(), 0.0f);
    EXPECT_EQ (h.processor->getLatencySamples(), 0);
}

TEST (Pipeline, DoublePrecisionNeutralPassThroughIsBitExact)
{
    ProcessorHarness h;
    h.set ("eqOn", 0.0f);
    h.set ("clipper", 0.0f);
    h.prepare (48000.0, 512);

    juce::AudioBuffer<double> buffer (2, 512);
    juce::Random r (3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (ch, i, r.nextDouble() * 2.0 - 1.0 + 1e-12 * i); // bits floats cannot hold
    const auto original = buffer;
    h.processor->processBlock (buffer, h.midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i));

    // A non-neutral setting goes through the single-precision chain.
    h.set ("outputTrim", -6.0f);
    h.prepare (48000.0, 512);
    h.processor->processBlock (buffer, h.midi);
    EXPECT_NEAR (buffer.getSample (0, 300), original.getSample (0, 300) * std::pow (10.0, -6.0 / 20.0), 2e-3);
}

TEST (Pipeline, DoublePrecisionNeutralAtConvertedRatesKeepsTheReportedLatency)
{
    // At 44.1 kHz the plug-in reports 32 samples of latency; a neutral double-precision block must
    // still arrive 32 samples late, or the host's compensation would misalign the track.
    ProcessorHarness h;
    h.set ("eqOn", 0.0f);
    h.set ("clipper", 0.0f);
    h.prepare (44100.0, 512);
    ASSERT_EQ (h.processor->getLatencySamples(), 32);

    juce::AudioBuffer<double> buffer (2, 512);
    buffer.clear();
    buffer.setSample (0, 100, 1.0);
    buffer.setSample (1, 100, 1.0);
    h.processor->processBlock (buffer, h.midi);
    int peak = 0;
    for (int i = 0; i < 512; ++i)
        if (std::abs (buffer.getSample (0, i)) > std::abs (buffer.getSample (0, peak)))
            peak = i;
    EXPECT_EQ (peak, 132);
}

TEST (Pipeline, DoublePrecisionChunksLongBlocks)
{
    ProcessorHarness h;
    h.set ("outputTrim", -6.0f);
    h.set ("clipper", 0.0f);
    h.prepare (48000.0, 20000); // scratch holds max(8192, 2n) = 40000 samples
    juce::AudioBuffer<double> buffer (2, 50000);
    for (int i = 0; i < 50000; ++i)
        buffer.setSample (0, i, std::sin (i * 0.05)), buffer.setSample (1, i, std::sin (i * 0.05));
    h.processor->processBlock (buffer, h.midi);
    const double g = std::pow (10.0, -6.0 / 20.0);
    for (int i : { 100, 39999, 40000, 49999 })
        EXPECT_NEAR (buffer.getSample (0, i), g * std::sin (i * 0.05), 2e-3) << i;
}

TEST (Pipeline, LongHostBlocksAreSplit)
{
    ProcessorHarness h;
    h.prepare (48000.0, 512);
    const int before = h.processor->getChainRunCount();
    juce::AudioBuffer<float> b (2, 2048);
    b.clear();
    h.processor->processBlock (b, h.midi);
    EXPECT_EQ (h.processor->getChainRunCount() - before, 4);

    juce::AudioBuffer<float> odd (2, 1100);
    odd.clear();
    h.processor->processBlock (odd, h.midi);
    EXPECT_EQ (h.processor->getChainRunCount() - before, 7);
}

TEST (Pipeline, StructuralChangeFadesOutSwitchesAndFadesIn)
{
    // 48 kHz: a 5 ms fade is 240 samples; blocks of 48 samples make the phases visible.
    ProcessorHarness h;
    h.set ("clipper", 0.0f);
    h.set ("msStereoMode", 0.0f);
    h.prepare (48000.0, 48);
    const double f = 12000.0; // far above the DC blocker, so it does not colour the check
    auto in = makeSine (2, 48 * 40, f, 48000.0, 0.5f);
    auto warm = makeSine (2, 48 * 20, f, 48000.0, 0.5f);
    h.process (warm);
    EXPECT_FALSE (h.processor->isMsActive());

    // M/S encoding is transparent on its own, so the output shows the fade envelope alone.
    h.set ("msStereoMode", 1.0f);
    EXPECT_TRUE (h.processor->isResetRequested());
    EXPECT_FALSE (h.processor->isMsActive()); // nothing switches until the fade bottom

    auto out = in;
    for (int block = 0; block < 40; ++block)
    {
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, block * 48, 48);
        h.processor->processBlock (view, h.midi);
        if (block == 4)
        {
            EXPECT_EQ (h.processor->getFadeDirection(), 1);
            EXPECT_TRUE (h.processor->isMsActive());
            EXPECT_FALSE (h.processor->isResetRequested());
        }
        if (block == 9)
        {
            EXPECT_EQ (h.processor->getFadeDirection(), 0);
        }
    }

    // Gain envelope: falls linearly to 0 over 240 samples, then rises over the next 240.
    for (int i : { 0, 60, 119, 200, 239, 240, 300, 479, 480, 700 })
    {
        const double g = i < 240 ? std::max (0.0, 1.0 - (i + 1) / 240.0) : std::min (1.0, (i - 239) / 240.0);
        EXPECT_NEAR (out.getSample (0, i), g * in.getSample (0, i), 2e-3) << i;
    }
}

TEST (Pipeline, DcBlockerTimeConstant)
{
    ProcessorHarness h;
    h.set ("msStereoMode", 0.0f);
    h.set ("clipper", 0.0f);
    h.prepare (48000.0, 480);
    const double c = 1.0 - 4.0 * juce::MathConstants<double>::pi / 48000.0;
    EXPECT_DOUBLE_EQ (h.processor->getDcBlockerCoefficient(), c);

    juce::AudioBuffer<float> step (2, 48000);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (step.getWritePointer (ch), 1.0f, 48000);
    h.process (step);
    // A unit step decays as c^n: after the time constant 1/(4 pi) s it has fallen to 1/e.
    for (int n : { 0, 1, 1000, 3820, 20000 })
        EXPECT_NEAR (step.getSample (0, n), std::pow (c, n), 1e-5) << n;
    const int tau = (int) std::lround (48000.0 / (4.0 * juce::MathConstants<double>::pi));
    EXPECT_NEAR (step.getSample (1, tau), std::exp (-1.0), 1e-3);
}

TEST (Pipeline, PolarityInvertsAfterEverythingElse)
{
    // Only an asymmetric stage shows where the inversion sits: the Standard line stage at full
    // drive adds a residual with even terms, so the chain gives f(-x) != -f(x). Inverted after
    // every stage the output is exactly -f(x); inverted anywhere before the line stage it would be
    // f(-x), off by twice the residual's even part (about 1e-3 here). Converters (44.1 kHz),
    // oversampling, EQ, clipper and trims all run.
    auto make = [] (bool polarity) {
        auto h = std::make_unique<ProcessorHarness>();
        const std::pair<const char*, float> settings[] = { { "mode", 0.0f }, { "drive", 100.0f }, { "oversample", 1.0f }, { "clipper", 1.0f }, { "clipperDrive", 3.0f }, { "lmfGain", 6.0f }, { "inputTrim", 2.0f }, { "outputTrim", -1.0f } };
        for (const auto& [id, value] : settings)
            h->set (id, value);
        h->set ("polarity", polarity ? 1.0f : 0.0f);
        h->prepare (44100.0, 256);
        return h;
    };
    auto upright = make (false), inverted = make (true), mirrored = make (false);
    const auto x = makeNoise (2, 256 * 16, 5);
    auto y = x, yInverted = x, yOfMinusX = x;
    yOfMinusX.applyGain (-1.0f);
    upright->process (y);
    inverted->process (yInverted);
    mirrored->process (yOfMinusX);

    double asymmetry = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < x.getNumSamples(); ++i)
        {
            ASSERT_EQ (yInverted.getSample (ch, i), -y.getSample (ch, i)) << "channel " << ch << " sample " << i;
            asymmetry = std::max (asymmetry, (double) std::abs (yOfMinusX.getSample (ch, i) + y.getSample (ch, i)));
        }
    EXPECT_GT (asymmetry, 2e-4) << "the chain must be asymmetric for the place of the inversion to show";
}

TEST (Pipeline, MonoBusFeedsChannelZeroToTheAnalyser)
{
    ProcessorHarness h;
    h.prepare (48000.0, 256, 1);
    h.processor->analyserFeedEnabled = true;
    h.processor->analyserChannelMode = 1; // would pick channel 1 on a stereo bus
    auto in = makeSine (1, 256, 1000.0, 48000.0);
    auto copy = in;
    h.process (copy);
    std::vector<float> latest (256);
    h.processor->analyserFifoPre.copyLatest (latest.data(), 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_FLOAT_EQ (latest[(size_t) i], in.getSample (0, i));
}

TEST (Pipeline, AnalyserRingWrapsAndReadsOldestFirst)
{
    AnalyserRing ring;
    ring.writeIndex = 3;
    for (int i = 0; i < AnalyserRing::size; ++i)
        ring.samples[(size_t) i].store ((float) i);
    float out[5];
    ring.copyLatest (out, 5);
    const float expected[5] = { 16382, 16383, 0, 1, 2 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (out[i], expected[i]);
}

TEST (Pipeline, NonFiniteInputDoesNotPoisonLaterBlocks)
{
    ProcessorHarness h;
    h.set ("outputTrim", -1.0f);
    h.prepare (48000.0, 256);
    juce::AudioBuffer<float> bad (2, 256);
    bad.clear();
    bad.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    bad.setSample (1, 20, std::numeric_limits<float>::infinity());
    h.process (bad);
    auto good = makeSine (2, 256 * 8, 1000.0, 48000.0);
    h.process (good);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 256 * 4; i < 256 * 8; ++i)
            ASSERT_TRUE (std::isfinite (good.getSample (ch, i))) << ch << " " << i;
}

//==============================================================================
// Applying an Auto Input / Auto Output result.

namespace
{
/** Processes blocks of a 1 kHz tone (left at -30 dB, right at -24 dB RMS re a full-scale sine, or
    silence) until the running measurement has finished; returns false when it never does. */
bool measureUntilFinished (ProcessorHarness& h, bool silence = false)
{
    const float left = silence ? 0.0f : (float) std::pow (10.0, -30.0 / 20.0), right = silence ? 0.0f : (float) std::pow (10.0, -24.0 / 20.0);
    juce::AudioBuffer<float> block (2, h.blockSize);
    for (int b = 0; b < 400; ++b)
    {
        if (h.processor->getAutoGainMeasurement().state() == AutoGainMeasurement::finished)
            return true;
        for (int i = 0; i < h.blockSize; ++i)
        {
            const double phase = 2.0 * juce::MathConstants<double>::pi * 1000.0 * (b * h.blockSize + i) / h.rate;
            block.setSample (0, i, left * (float) std::sin (phase));
            block.setSample (1, i, right * (float) std::sin (phase));
        }
        h.processor->processBlock (block, h.midi);
    }
    return h.processor->getAutoGainMeasurement().state() == AutoGainMeasurement::finished;
}
} // namespace

TEST (Pipeline, FinishingAutoInputSetsTheTrimOrTheRefCalOffsetThenAutoOutputMatchesTheLoudness)
{
    // The tone's louder channel sits at -24 dB RMS on the raw input (before the trim), so Auto
    // Input asks for -18 - (-24) = +6 dB: as "inputTrim", or with "refCal" on as the Ref Cal
    // offset, which adds to the trim. Auto Output starts by itself and measures the chain (EQ and
    // clipper off, "unityGain" off), which then adds the whole input gain to the same tone: the
    // output trim that restores the input loudness is minus that gain, whatever it was before.
    // Tolerances: the trims' 0.01 dB steps; 0.02 dB for Auto Output (the 5 ms ramp to the new
    // input gain falls inside its 3 s).
    for (const bool refCal : { false, true })
    {
        SCOPED_TRACE (refCal ? "Ref Cal on" : "Ref Cal off");
        ProcessorHarness h;
        for (const auto& [id, value] : { std::pair<const char*, float>{ "eqOn", 0.0f }, { "clipper", 0.0f }, { "unityGain", 0.0f }, { "inputTrim", 3.0f }, { "outputTrim", 5.0f }, { "refCal", refCal ? 1.0f : 0.0f } })
            h.set (id, value);
        h.prepare (48000.0, 512);

        h.processor->startAutoInput();
        ASSERT_TRUE (measureUntilFinished (h));
        h.processor->finishAutoMeasurement();
        EXPECT_NEAR (h.get ("inputTrim"), refCal ? 3.0f : 6.0f, 0.005f);
        EXPECT_NEAR (h.processor->refCalInDb.load(), refCal ? 6.0f : 0.0f, 1e-4f);
        EXPECT_EQ (h.get ("outputTrim"), 5.0f); // not yet
        const double inputGainDb = refCal ? 9.0 : 6.0;

        // Auto Output runs now, on its own.
        ASSERT_EQ (h.processor->getAutoGainMeasurement().state(), AutoGainMeasurement::measuring);
        EXPECT_EQ (h.processor->getAutoGainMeasurement().mode(), AutoGainMeasurement::autoOutput);
        ASSERT_TRUE (measureUntilFinished (h));
        // The input meter (after the trim) shows the new input gain on the louder channel.
        EXPECT_NEAR (h.processor->inputMeter.readRmsDb (1), -24.0 + inputGainDb, 0.05);
        h.processor->finishAutoMeasurement();
        EXPECT_NEAR (h.get ("outputTrim"), -inputGainDb, 0.02);
        EXPECT_EQ (h.processor->getAutoGainMeasurement().state(), AutoGainMeasurement::idle);
    }

    // Auto Output on silence changes nothing and starts nothing.
    ProcessorHarness h;
    h.set ("outputTrim", 5.0f);
    h.prepare (48000.0, 512);
    h.processor->startAutoOutput();
    ASSERT_TRUE (measureUntilFinished (h, true));
    h.processor->finishAutoMeasurement();
    EXPECT_EQ (h.get ("outputTrim"), 5.0f);
    EXPECT_EQ (h.processor->getAutoGainMeasurement().state(), AutoGainMeasurement::idle);
}

//==============================================================================
// A live instance prepared again at another rate.

TEST (Pipeline, PreparedAgainAtAnotherRateItBehavesLikeAFreshInstanceThere)
{
    // A host changes its rate while the instance keeps its settings and its engines: after the new
    // prepare, the reported latency, the conversion, the oversampling and the model's dilation
    // must be what a fresh instance prepared at that rate has, and so must the output, to the bit.
    const std::pair<const char*, float> settings[] = { { "mode", 1.0f }, { "hybridMode", 1.0f }, { "drive", 70.0f }, { "oversample", 2.0f }, { "clipper", 1.0f }, { "clipperDrive", 3.0f }, { "lmfGain", 6.0f }, { "lecfFreq", 4.0f } };
    auto configure = [&] (ProcessorHarness& h) {
        for (const auto& [id, value] : settings)
            h.set (id, value);
    };
    const double rates[] = { 48000.0, 44100.0, 96000.0, 88200.0, 192000.0, 48000.0 };

    ProcessorHarness live;
    configure (live);
    live.prepare (rates[0], 512);
    for (double rate : rates)
    {
        SCOPED_TRACE (std::to_string (rate) + " Hz");
        // The live instance has been playing at the previous rate.
        auto before = makeNoise (2, 512 * 6, 4);
        live.process (before);
        live.prepare (rate, 512);

        ProcessorHarness fresh;
        configure (fresh);
        fresh.prepare (rate, 512);
        const auto& a = *live.processor;
        const auto& b = *fresh.processor;
        EXPECT_EQ (a.getLatencySamples(), b.getLatencySamples());
        EXPECT_EQ (a.getLatencySamples(), std::abs (rate - 44100.0) < 1.0 || std::abs (rate - 88200.0) < 1.0 ? 32 : 0);
        EXPECT_EQ (a.isResampling(), b.isResampling());
        EXPECT_EQ (a.getProcessingSampleRate(), b.getProcessingSampleRate());
        EXPECT_EQ (a.getRateAfterOversampling(), b.getRateAfterOversampling());
        EXPECT_EQ (a.getOversamplerChoice(), b.getOversamplerChoice());
        EXPECT_EQ (a.getDilationScale(), b.getDilationScale());
        EXPECT_EQ (a.getDcBlockerCoefficient(), b.getDcBlockerCoefficient());

        auto x = makeSine (2, 512 * 12, 440.0, rate, 0.6f);
        x.addFrom (0, 0, makeNoise (2, x.getNumSamples(), 9, 0.2f), 0, 0, x.getNumSamples());
        auto y = x;
        live.process (x);
        fresh.process (y);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < x.getNumSamples(); ++i)
                ASSERT_EQ (x.getSample (ch, i), y.getSample (ch, i)) << "channel " << ch << ", sample " << i;
    }
}

//==============================================================================
namespace
{
struct AllocationCase
{
    double rate;
    int block;
    int channels;
    int oversample;
};

/** Runs blocks on a separate "audio" thread, optionally with host automation on that thread,
    and returns the allocations processBlock made. */
std::size_t allocationsDuringProcessing (const AllocationCase& c, bool automate)
{
    ProcessorHarness h;
    h.set ("oversample", (float) c.oversample);
    h.set ("lmfGain", 6.0f);
    h.set ("clipperDrive", 3.0f);
    h.prepare (c.rate, c.block, c.channels);

    std::size_t allocations = 0;
    std::thread audio ([&] {
        auto buffer = makeNoise (c.channels, c.block);
        juce::MidiBuffer midi;
        juce::Random r (9);
        for (int i = 0; i < 200; ++i)
        {
            if (automate)
                for (const char* id : { "lmfGain", "hfGain", "inputTrim", "outputTrim", "clipperDrive", "drive", "lecfFreq", "fltr", "oversample" })
                    h.processor->parameters.getParameter (id)->setValueNotifyingHost (r.nextFloat());

            AllocationGuard guard;
            h.processor->processBlock (buffer, midi);
            allocations += guard.count() + guard.locks(); // allocations and blocking locks
        } });
    audio.join();
    return allocations;
}
} // namespace

// The harness itself: what it must see on the audio thread, it sees.
TEST (RealTime, HarnessCountsAllocationsAndBlockingLocks)
{
    if (!allocationCountingAvailable())
        GTEST_SKIP() << "allocation and lock counting are off in sanitizer builds";
    std::mutex m;
    juce::CriticalSection cs;
    AllocationGuard guard;
    auto v = std::make_unique<int> (1);
    m.lock();
    m.unlock();
    if (m.try_lock()) // a try-lock never waits: not counted
        m.unlock();
    {
        const juce::ScopedLock sl (cs);
    }
    EXPECT_EQ (guard.count(), 1u);
    EXPECT_EQ (guard.locks(), 2u);
}

TEST (RealTime, ProcessBlockNeverAllocates)
{
    if (!allocationCountingAvailable())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    {
        AllocationGuard sanity;
        static int* volatile escaped = nullptr;
        escaped = new int (1);
        delete escaped;
        ASSERT_EQ (sanity.count(), 1u) << "the counting operator new is not installed";
    }

    const AllocationCase cases[] = {
        { 44100.0, 512, 2, 0 },
        { 48000.0, 64, 2, 1 },
        { 48000.0, 512, 1, 2 },
        { 88200.0, 1024, 2, 2 },
        { 96000.0, 128, 2, 1 },
        { 192000.0, 480, 2, 2 },
        { 32000.0, 333, 1, 0 },
    };
    for (const auto& c : cases)
        for (bool automate : { false, true })
            EXPECT_EQ (allocationsDuringProcessing (c, automate), 0u) << c.rate << " Hz, block " << c.block << ", " << c.channels << " ch, oversample " << c.oversample << (automate ? ", automated" : "");
}
