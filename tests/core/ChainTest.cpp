// The signal chain and the transitions around it, without the processor: settings go in as a
// plain struct, audio comes out.

#include "ProcessorFixture.h"
#include "core/BypassCrossfade.h"
#include "core/NeutralPassThrough.h"
#include "core/SignalPath.h"
#include "core/StructuralFade.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>

using namespace oxlade;
using oxlade::test::makeSine;

namespace
{
/** The published values a chain writes into. */
struct Taps
{
    LevelMeterState inputMeter, outputMeter;
    ClipperGainReduction gainReduction;
    AnalyserRing pre, post;
    ChainTaps get() { return { &inputMeter, &outputMeter, &gainReduction, &pre, &post }; }
};

/** Settings with nothing engaged but the EQ (every band flat) and the DC blocker. */
ChainSettings plainSettings()
{
    ChainSettings s;
    s.clipperMode = 0;
    s.msStereo = false;
    return s;
}

/** Magnitude of the DC blocker y = C y1 + x - x1 at frequency f. */
double dcBlockerGain (double c, double f, double rate)
{
    const auto z1 = std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f / rate);
    return std::abs ((1.0 - z1) / (1.0 - c * z1));
}

/** RMS of one channel over [start, end). */
double rms (const juce::AudioBuffer<float>& b, int ch, int start, int end)
{
    double sum = 0.0;
    for (int i = start; i < end; ++i)
        sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
    return std::sqrt (sum / std::max (1, end - start));
}

void processInBlocks (Chain& chain, juce::AudioBuffer<float>& buffer, int block, const ChainSettings& s)
{
    for (int start = 0; start < buffer.getNumSamples(); start += block)
    {
        float* io[2] = { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
        chain.process (io, 2, std::min (block, buffer.getNumSamples() - start), s);
    }
}
} // namespace

TEST (Chain, ASineThroughTheTrimsAndABandBoost)
{
    Taps taps;
    Chain chain (taps.get());
    auto s = plainSettings();
    s.inputGain = 2.0f;
    s.outputGain = 0.25f;
    const double rate = 48000.0, f = 1000.0;
    chain.prepare (rate, 256, s);
    EXPECT_EQ (chain.getLatencySamples(), 0);

    auto buffer = makeSine (2, 48000, f, rate, 0.25f);
    const auto input = buffer;
    processInBlocks (chain, buffer, 256, s);
    const double expected = 2.0 * 0.25 * dcBlockerGain (chain.getDcBlockerCoefficient(), f, rate);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR (rms (buffer, ch, 24000, 48000) / rms (input, ch, 24000, 48000), expected, 1e-4);

    // A bell at the tone's frequency lifts it by the band's gain (the design matches the analog
    // prototype at the band frequency).
    auto boosted = s;
    boosted.bands.channelA.frequencyHz[1] = f;
    boosted.bands.channelA.gainDb[1] = 6.0;
    buffer = input;
    processInBlocks (chain, buffer, 256, boosted);
    const double gainDb = 20.0 * std::log10 (rms (buffer, 0, 24000, 48000) / rms (input, 0, 24000, 48000) / expected);
    EXPECT_NEAR (gainDb, 6.0, 0.05);
}

TEST (Chain, AtTheCdRateTheConvertersDelayByTheReportedLatency)
{
    Taps taps;
    Chain chain (taps.get());
    const auto s = plainSettings();
    chain.prepare (44100.0, 512, s);
    ASSERT_TRUE (chain.isResampling());
    ASSERT_EQ (chain.getLatencySamples(), 32);

    // A band-limited click (a windowed sinc well inside the pass band) comes out where the
    // latency says, at the same height.
    juce::AudioBuffer<float> buffer (2, 4096);
    buffer.clear();
    const int centre = 1000;
    for (int i = -64; i <= 64; ++i)
    {
        const double x = i * 0.5;
        const double sinc = i == 0 ? 1.0 : std::sin (juce::MathConstants<double>::pi * x) / (juce::MathConstants<double>::pi * x);
        const double window = 0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * i / 65.0);
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, centre + i, (float) (0.5 * sinc * window));
    }
    processInBlocks (chain, buffer, 512, s);
    int peak = 0;
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        if (std::abs (buffer.getSample (0, i)) > std::abs (buffer.getSample (0, peak)))
            peak = i;
    EXPECT_EQ (peak, centre + 32);
    EXPECT_NEAR (buffer.getSample (0, peak), 0.5f, 0.01f);
}

TEST (Chain, AStructuralChangeFadesOutSwitchesAtTheBottomAndFadesIn)
{
    Taps taps;
    Chain chain (taps.get());
    auto s = plainSettings();
    const double rate = 48000.0, f = 12000.0; // far above the DC blocker
    chain.prepare (rate, 48, s);
    auto warm = makeSine (2, 4800, f, rate, 0.5f);
    processInBlocks (chain, warm, 48, s);

    // M/S is transparent on its own: the output shows the fade envelope alone.
    auto change = s;
    change.msStereo = true;
    chain.requestRestart();
    auto buffer = makeSine (2, 48 * 20, f, rate, 0.5f);
    const auto input = buffer;
    for (int block = 0; block < 20; ++block)
    {
        float* io[2] = { buffer.getWritePointer (0, block * 48), buffer.getWritePointer (1, block * 48) };
        chain.process (io, 2, 48, change);
        EXPECT_EQ (chain.isMsActive(), block >= 4) << block; // the bottom is at 240 samples
    }

    // 5 ms = 240 samples down, then 240 up, along the raised cosine rc (x) = (1 - cos (pi x)) / 2.
    const double c = dcBlockerGain (chain.getDcBlockerCoefficient(), f, rate);
    const double pi = juce::MathConstants<double>::pi;
    double worst = 0.0;
    for (int i = 0; i < 480 + 100; ++i)
    {
        const double x = i < 240 ? (i + 1) / 240.0 : std::min (1.0, (i - 239) / 240.0);
        const double g = i < 240 ? 0.5 + 0.5 * std::cos (pi * x) : 0.5 - 0.5 * std::cos (pi * x);
        for (int ch = 0; ch < 2; ++ch)
            worst = std::max (worst, std::abs (buffer.getSample (ch, i) - g * c * input.getSample (ch, i)));
    }
    EXPECT_LT (worst, 2e-3); // the DC blocker's phase at 12 kHz
    EXPECT_EQ (chain.getFade().getDirection(), 0);
}

TEST (Chain, AWholesaleChangeUnderWayHoldsTheFadeAtItsBottom)
{
    Taps taps;
    Chain chain (taps.get());
    auto s = plainSettings();
    chain.prepare (48000.0, 64, s);
    auto busy = s;
    busy.presetGeneration = 1;    // a slot switch began...
    busy.wholesalePending = true; // ...and is still being applied
    auto buffer = makeSine (2, 64 * 20, 1000.0, 48000.0, 0.5f);
    processInBlocks (chain, buffer, 64, busy);
    EXPECT_EQ (rms (buffer, 0, 320, 1280), 0.0);
    EXPECT_TRUE (chain.getFade().isFadingOut());

    auto done = busy;
    done.wholesalePending = false;
    buffer = makeSine (2, 64 * 20, 1000.0, 48000.0, 0.5f);
    processInBlocks (chain, buffer, 64, done);
    EXPECT_EQ (chain.getFade().getDirection(), 0);
    EXPECT_GT (rms (buffer, 0, 640, 1280), 0.3);
}

//==============================================================================
TEST (StructuralFade, OutToTheBottomThenHoldThenIn)
{
    StructuralFade fade;
    fade.prepare (48000.0, 1024);
    std::vector<float> ones (1024, 1.0f), trace (1024);
    float* ch[1] = { ones.data() };

    fade.beginFadeOut();
    EXPECT_FALSE (fade.process (ch, 1, 200, trace.data()));
    std::vector<float> more (100, 1.0f);
    float* ch2[1] = { more.data() };
    EXPECT_TRUE (fade.process (ch2, 1, 100, nullptr)); // the bottom: 240 samples in
    // Down along 1 - rc (k / 240), up along rc (k / 240): rc (x) = (1 - cos (pi x)) / 2.
    const double pi = juce::MathConstants<double>::pi;
    for (int i = 0; i < 200; ++i)
        EXPECT_NEAR (ones[(size_t) i], 0.5 + 0.5 * std::cos (pi * (i + 1) / 240.0), 1e-5) << i;
    EXPECT_EQ (std::vector<float> (trace.begin(), trace.begin() + 200), std::vector<float> (ones.begin(), ones.begin() + 200));
    for (int i = 42; i < 100; ++i)
        EXPECT_EQ (more[(size_t) i], 0.0f);

    // Only a fade from idle starts: a second request while fading changes nothing.
    fade.beginFadeOut();
    EXPECT_TRUE (fade.isFadingOut());

    fade.beginFadeIn (100);
    std::vector<float> in (400, 1.0f);
    float* ch3[1] = { in.data() };
    EXPECT_FALSE (fade.process (ch3, 1, 400, nullptr));
    for (int i = 0; i < 400; ++i)
        EXPECT_NEAR (in[(size_t) i], i < 100 ? 0.0 : (i < 339 ? 0.5 - 0.5 * std::cos (pi * (i - 99) / 240.0) : 1.0), 1e-5) << i;
    EXPECT_EQ (fade.getDirection(), 0);
}

TEST (BypassCrossfade, TheDryPathIsTheInputDelayedByTheLatencyAcrossChunks)
{
    BypassCrossfade bypass;
    bypass.prepare (44100.0, 64, 32);
    bypass.reset (false);
    std::vector<double> got;
    int next = 0;
    for (int n : { 7, 64, 1, 33, 50 })
    {
        std::vector<double> in ((size_t) n);
        for (auto& x : in)
            x = ++next;
        const double* io[1] = { in.data() };
        bypass.takeInput (io, 1, n);
        got.insert (got.end(), bypass.getDry (0), bypass.getDry (0) + n);
    }
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ (got[i], i < 32 ? 0.0 : (double) (i - 31)) << i;
}

TEST (BypassCrossfade, WeightsRampOverFiveMillisecondsAndWaitForARefill)
{
    BypassCrossfade bypass;
    bypass.prepare (48000.0, 512, 0);
    bypass.reset (false);
    EXPECT_FALSE (bypass.passesInputUntouched (false));
    // The dry weight follows the raised cosine rc (k / 240) = (1 - cos (pi k / 240)) / 2.
    const double pi = juce::MathConstants<double>::pi;
    bypass.moveTo (true);
    for (int i = 0; i < 240; ++i)
        EXPECT_NEAR (bypass.weight().next(), 0.5 - 0.5 * std::cos (pi * (i + 1) / 240.0), 1e-12);
    EXPECT_TRUE (bypass.isFullyBypassed());
    EXPECT_TRUE (bypass.passesInputUntouched (true));

    bypass.leaveAfterRestart (100);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ (bypass.weight().next(), 1.0) << i;
    for (int i = 0; i < 240; ++i)
        EXPECT_NEAR (bypass.weight().next(), 0.5 + 0.5 * std::cos (pi * (i + 1) / 240.0), 1e-12);
    EXPECT_TRUE (bypass.isOut());

    // With latency to make up, the dry path must run even when fully bypassed.
    BypassCrossfade delayed;
    delayed.prepare (44100.0, 512, 32);
    delayed.reset (true);
    EXPECT_FALSE (delayed.passesInputUntouched (true));
}

TEST (NeutralPassThrough, EnteredThroughACrossfadeAndLeftWithTheChainsFade)
{
    NeutralPassThrough neutral;
    neutral.prepare (48000.0, 512);
    int passing = 0;
    for (int block = 0; block < 3; ++block)
    {
        passing += neutral.follow (true, false) ? 1 : 0;
        for (int i = 0; i < 128; ++i)
            neutral.weight().next();
    }
    EXPECT_EQ (passing, 1); // the crossfade (240 samples) ends in the second block
    EXPECT_EQ (neutral.getFadeTrace(), nullptr);

    // A structural fade begins: no crossover, the pass-through goes down with the fade.
    EXPECT_FALSE (neutral.follow (false, true));
    ASSERT_TRUE (neutral.isFadingOut());
    float* trace = neutral.getFadeTrace();
    ASSERT_NE (trace, nullptr);
    for (int i = 0; i < 8; ++i)
        trace[i] = i < 4 ? 0.5f : 0.0f;
    std::vector<double> dry (8, 0.8), out (8, 9.0);
    const double* d[1] = { dry.data() };
    double* o[1] = { out.data() };
    neutral.applyFadeToDry (o, d, 1, 8, 6);
    EXPECT_EQ (out, (std::vector<double>{ 0.4, 0.4, 0.4, 0.4, 0.0, 0.0, 9.0, 9.0 }));
    EXPECT_FALSE (neutral.isFadingOut());
}

//==============================================================================
TEST (SignalPath, DoublePrecisionNeutralIsBitExactAndBypassIsTheDelayedInput)
{
    Taps taps;
    SignalPath path (taps.get());
    auto s = plainSettings();
    s.eqStructure.eqOn = { false, false };
    SignalPath::HostSwitches neutral{ false, true };
    path.prepare (48000.0, 256, s, neutral);

    // Samples no float can hold come back untouched.
    std::vector<double> left (256), right (256);
    for (int i = 0; i < 256; ++i)
    {
        left[(size_t) i] = 0.3 * std::sin (0.01 * i) + 1e-12 * i;
        right[(size_t) i] = -left[(size_t) i] / 3.0;
    }
    auto l = left, r = right;
    double* io[2] = { l.data(), r.data() };
    EXPECT_TRUE (path.process (io, 2, 256, s, neutral));
    EXPECT_EQ (l, left);
    EXPECT_EQ (r, right);

    // At 44.1 kHz, bypass hands back the input 32 samples late, bit for bit, once crossed over.
    SignalPath cd (taps.get());
    SignalPath::HostSwitches bypassed{ true, false };
    cd.prepare (44100.0, 256, s, bypassed);
    std::vector<double> all;
    all.reserve (1024);
    for (int block = 0; block < 4; ++block)
    {
        std::copy (left.begin(), left.end(), l.begin());
        cd.process (io, 1, 256, s, bypassed);
        all.insert (all.end(), l.begin(), l.end());
    }
    for (int i = 32; i < 1024; ++i)
        ASSERT_EQ (all[(size_t) i], left[(size_t) ((i - 32) % 256)]) << i;
}
