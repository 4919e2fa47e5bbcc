#include "dsp/RationalResampler.h"
#include "../support/RateTable.h"
#include "dsp/OversamplingPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

using oxlade::RationalResampler;

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int hostBlock = 512;
constexpr int internalBlock = hostBlock * 160 / 147 + 2; // 559

/** I0 by the integral (1/pi) * int_0^pi exp(x cos t) dt; the trapezoid rule converges geometrically for this periodic integrand. */
double besselI0ByIntegral (double x)
{
    const int steps = 2000;
    double sum = 0.5 * (std::exp (x) + std::exp (-x));
    for (int k = 1; k < steps; ++k)
        sum += std::exp (x * std::cos (pi * k / steps));
    return sum / steps;
}

/** The host's view of the two converters: 44.1 kHz blocks up to 48 kHz and back, 1 or 2 channels. */
struct HostRoundTrip
{
    explicit HostRoundTrip (int channels, int maxBlock = hostBlock)
        : numChannels (channels)
    {
        const int maxInternal = maxBlock * 160 / 147 + 2;
        EXPECT_TRUE (up.configure (160, 147, 32, 90.0, channels, maxBlock));
        EXPECT_TRUE (down.configure (147, 160, 32, 90.0, channels, maxInternal, 112, 2));
        for (auto& b : internal)
            b.assign (static_cast<size_t> (maxInternal), 0.0f);
    }

    /** Runs one host block in place; returns whether the down converter delivered it. */
    bool process (float* const* channels, int n)
    {
        float* mid[2] = { internal[0].data(), internal[1].data() };
        lastInternalCount = up.processUp (channels, n, mid);
        return down.processDown (mid, lastInternalCount, channels, n);
    }

    int numChannels;
    RationalResampler up, down;
    std::vector<float> internal[2];
    int lastInternalCount = 0;
};

/** Runs a whole mono signal through a round trip in host blocks of the given sizes (cycled). */
std::vector<float> roundTrip (const std::vector<float>& x, const std::vector<int>& blockSizes, int* underRuns = nullptr)
{
    HostRoundTrip rt (1);
    std::vector<float> y (x);
    size_t pos = 0, b = 0;
    int failures = 0;
    while (pos < y.size())
    {
        const int n = static_cast<int> (std::min<size_t> (static_cast<size_t> (blockSizes[b++ % blockSizes.size()]), y.size() - pos));
        float* ch[1] = { y.data() + pos };
        failures += rt.process (ch, n) ? 0 : 1;
        pos += static_cast<size_t> (n);
    }
    if (underRuns != nullptr)
        *underRuns = failures;
    return y;
}

std::vector<float> sine (size_t length, double freq, double rate, double amp)
{
    std::vector<float> x (length);
    for (size_t i = 0; i < length; ++i)
        x[i] = static_cast<float> (amp * std::sin (2.0 * pi * freq * static_cast<double> (i) / rate));
    return x;
}

/** Amplitude of the component at freq in y[start, start + len), by projection; exact when len holds whole cycles of every tone present. */
double toneAmplitude (const std::vector<float>& y, size_t start, size_t len, double freq, double rate)
{
    double c = 0.0, s = 0.0;
    for (size_t i = 0; i < len; ++i)
    {
        const double ph = 2.0 * pi * freq * static_cast<double> (i) / rate;
        c += y[start + i] * std::cos (ph);
        s += y[start + i] * std::sin (ph);
    }
    return 2.0 * std::hypot (c, s) / static_cast<double> (len);
}

/** |H| of the whole polyphase table read back as one prototype, normalised by L, at f Hz of the converter's input rate. */
double prototypeMagnitude (const RationalResampler& r, double f, double inputRate)
{
    const int l = r.upFactor();
    const int k = l * r.tapsPerPhase();
    const double w = 2.0 * pi * f / (inputRate * l);
    const std::complex<double> step = std::polar (1.0, -w);
    std::complex<double> rot (1.0, 0.0), acc (0.0, 0.0);
    for (int i = 0; i <= k; ++i)
    {
        acc += static_cast<double> (r.coefficient (i % l, i / l)) * rot;
        rot *= step;
    }
    return std::abs (acc) / l;
}
} // namespace

TEST (RationalResamplerDesign, KaiserBetaAndBesselI0MatchIndependentValues)
{
    EXPECT_NEAR (RationalResampler::kaiserBeta (90.0), 8.95926, 1e-5);
    EXPECT_NEAR (RationalResampler::kaiserBeta (30.0), 2.11662, 1e-4); // 0.5842 * 9^0.4 + 0.07886 * 9
    EXPECT_EQ (RationalResampler::kaiserBeta (20.0), 0.0);

    // Tabulated I0(1), I0(5) and the integral form for the rest; relative 1e-12 is far below any effect on the table.
    EXPECT_NEAR (RationalResampler::besselI0 (1.0), 1.2660658777520082, 1e-14);
    EXPECT_NEAR (RationalResampler::besselI0 (5.0), 27.239871823604442, 1e-12);
    for (double x : { 0.0, 0.3, 2.0, 8.95926, 14.0 })
        EXPECT_NEAR (RationalResampler::besselI0 (x) / besselI0ByIntegral (x), 1.0, 1e-12) << "x = " << x;
}

TEST (RationalResamplerDesign, TableIsThePhaseMajorKaiserSinc)
{
    RationalResampler r;
    ASSERT_TRUE (r.configure (160, 147, 32, 90.0, 2, hostBlock));

    // Prototype sample i of the 5121-tap window-sinc, written out here from its definition.
    const int l = 160, t = 32, k = l * t;
    const double beta = 0.1102 * (90.0 - 8.7);
    auto h = [&] (int i) {
        const int u = i - k / 2;
        const double wc = pi / 160.0;
        const double s = u == 0 ? wc / pi : std::sin (u * wc) / (u * pi);
        const double r2 = 2.0 * i / k - 1.0;
        return l * s * besselI0ByIntegral (beta * std::sqrt (std::max (0.0, 1.0 - r2 * r2))) / besselI0ByIntegral (beta);
    };
    for (int i : { 0, 1, 159, 160, 2559, 2560, 2561, 4000, 5119, 5120 })
        EXPECT_NEAR (r.coefficient (i % l, i / l), h (i), 1e-6) << "prototype tap " << i;

    // Only phase 0 reaches the last tap; every phase passes DC at unity (float table, 1e-4).
    for (int phase = 1; phase < l; ++phase)
        EXPECT_EQ (r.coefficient (phase, t), 0.0f);
    for (int phase = 0; phase < l; phase += 7)
    {
        double sum = 0.0;
        for (int tap = 0; tap <= t; ++tap)
            sum += r.coefficient (phase, tap);
        EXPECT_NEAR (sum, 1.0, 1e-4) << "phase " << phase;
    }
}

TEST (RationalResamplerDesign, MeasuredPassBandRippleAndStopBandRejection)
{
    // Both prototypes, read back from the tables, at frequencies of the converter's input rate.
    // Measured: ripple about +-0.0003 dB to 17 kHz, -6.02 dB at the host Nyquist 22.05 kHz,
    // rejection >= 90.6 dB (up) and >= 93 dB (down) from 26.5 kHz on.
    struct Case
    {
        int up, down;
        double inputRate;
    };
    for (const Case c : { Case{ 160, 147, 44100.0 }, Case{ 147, 160, 48000.0 } })
    {
        RationalResampler r;
        ASSERT_TRUE (r.configure (c.up, c.down, 32, 90.0, 1, 600));

        double lo = 1e9, hi = -1e9;
        for (double f = 0.0; f <= 17000.0; f += 25.0)
        {
            const double db = 20.0 * std::log10 (prototypeMagnitude (r, f, c.inputRate));
            lo = std::min (lo, db);
            hi = std::max (hi, db);
        }
        // The window's 90 dB is reached at the edge of the transition band: measured from 26.5 kHz, and
        // from 27 kHz with margin.
        double edge = -1e9, stop = -1e9;
        for (double f = 26500.0; f < 27000.0; f += 10.0)
            edge = std::max (edge, 20.0 * std::log10 (prototypeMagnitude (r, f, c.inputRate)));
        for (double f = 27000.0; f <= 120000.0; f += 40.0)
            stop = std::max (stop, 20.0 * std::log10 (prototypeMagnitude (r, f, c.inputRate)));
        for (double f = 120000.0; f <= 0.5 * c.inputRate * c.up; f += 997.0)
            stop = std::max (stop, 20.0 * std::log10 (prototypeMagnitude (r, f, c.inputRate)));
        const double atNyquist = 20.0 * std::log10 (prototypeMagnitude (r, 22050.0, c.inputRate));

        std::printf ("[ measured ] %d/%d: pass band 0-17 kHz %+.5f..%+.5f dB, 22.05 kHz %.3f dB, "
                     "26.5-27 kHz <= %.2f dB, >= 27 kHz <= %.2f dB\n",
                     c.up,
                     c.down,
                     lo,
                     hi,
                     atNyquist,
                     edge,
                     stop);
        EXPECT_LT (hi - lo, 0.001) << c.up << "/" << c.down; // Kaiser ripple for 90 dB is ~0.0003 dB
        EXPECT_NEAR (atNyquist, -6.02, 0.01);                // the window-sinc is at half amplitude at its cut-off
        EXPECT_LT (edge, -89.0);
        EXPECT_LT (stop, -90.0);
    }
}

TEST (RationalResamplerFlow, BlocksOf512GiveContinuousInternalBlocksAndNoUnderRun)
{
    HostRoundTrip rt (2);
    std::vector<float> l (hostBlock), r (hostBlock);
    float* ch[2] = { l.data(), r.data() };
    long long produced = 0;
    for (int b = 1; b <= 400; ++b)
    {
        std::fill (l.begin(), l.end(), 0.25f);
        std::fill (r.begin(), r.end(), -0.25f);
        ASSERT_TRUE (rt.process (ch, hostBlock)) << "block " << b;
        produced += rt.lastInternalCount;
        EXPECT_TRUE (rt.lastInternalCount == 557 || rt.lastInternalCount == 558) << rt.lastInternalCount;
        // Internal sample j sits at 147 j / 160 host samples: after S host samples ceil(160 S / 147) of them exist.
        const long long s = 512LL * b;
        EXPECT_EQ (produced, (160 * s + 146) / 147);
        // The FIFO returns to its pre-fill of 2 (or one more) after each block.
        EXPECT_GE (rt.down.fifoAvailable(), 2);
        EXPECT_LE (rt.down.fifoAvailable(), 3);
    }
}

TEST (RationalResamplerFlow, ImpulseComesBackDelayedByExactly32Samples)
{
    std::vector<float> x (4 * hostBlock, 0.0f);
    x[0] = 1.0f;
    const auto y = roundTrip (x, { hostBlock });

    const auto peak = std::max_element (y.begin(), y.end(), [] (float a, float b) { return std::fabs (a) < std::fabs (b); });
    EXPECT_EQ (peak - y.begin(), 32);
    EXPECT_GT (y[32], 0.8f);
    // Both filters are linear-phase and the delay is a whole number of samples, so the response is
    // symmetric about sample 32 apart from what the impulse excites in the 18-26 kHz transition bands,
    // which aliases: measured asymmetry at most 4.5e-4 (-66 dB re the peak). The sine test pins the delay finer.
    for (int d = 1; d <= 31; ++d)
        EXPECT_NEAR (y[static_cast<size_t> (32 + d)], y[static_cast<size_t> (32 - d)], 1e-3) << "offset " << d;
    for (size_t i = 200; i < y.size(); ++i)
        EXPECT_LT (std::fabs (y[i]), 1e-4f);
}

TEST (RationalResamplerFlow, SineRoundTripReturnsTheInputDelayedBy32)
{
    // 44.1 -> 48 -> 44.1 kHz; measured max error about 5e-5 of full scale for 1 kHz (-86 dBFS) at amplitude 0.9,
    // the sum of the two pass-band ripples and the -90 dB images; 2e-4 leaves room for float rounding.
    for (double f : { 1000.0, 7000.0 })
    {
        const auto x = sine (44100, f, 44100.0, 0.9);
        const auto y = roundTrip (x, { hostBlock });
        double err = 0.0;
        for (size_t i = 300; i < x.size(); ++i)
            err = std::max (err, std::fabs (static_cast<double> (y[i]) - x[i - 32]));
        std::printf ("[ measured ] round trip %.0f Hz: max error %.2e (%.1f dBFS)\n", f, err, 20.0 * std::log10 (err));
        EXPECT_LT (err, 2e-4) << f << " Hz";
    }
}

TEST (RationalResamplerFlow, ImagesAndAliasesStayBelow90dB)
{
    // Up 44.1 -> 48 kHz: a tone at f leaves an image at 44.1k - f, which folds to 3.9k + f at 48 kHz.
    // 4800 output samples hold whole cycles of every frequency used, so the projection is exact.
    for (double f : { 2000.0, 10000.0, 18000.0 })
    {
        RationalResampler up;
        ASSERT_TRUE (up.configure (160, 147, 32, 90.0, 1, hostBlock));
        const auto x = sine (8 * hostBlock * 4, f, 44100.0, 1.0);
        std::vector<float> y (x.size() * 2);
        int count = 0;
        for (size_t pos = 0; pos < x.size(); pos += hostBlock)
        {
            const float* in[1] = { x.data() + pos };
            float* out[1] = { y.data() + count };
            count += up.processUp (in, hostBlock, out);
        }
        const double tone = toneAmplitude (y, 1000, 4800, f, 48000.0);
        const double image = toneAmplitude (y, 1000, 4800, 3900.0 + f, 48000.0);
        std::printf ("[ measured ] up %.0f Hz: gain %.5f dB, image %.1f dB\n", f, 20 * std::log10 (tone), 20 * std::log10 (image));
        EXPECT_NEAR (tone, 1.0, 1e-4);
        EXPECT_LT (20.0 * std::log10 (image), -90.0);
    }
    // Down 48 -> 44.1 kHz: the image of a tone f at 48k - f folds to 44.1k - (48k - f) = f - 3.9k.
    for (double f : { 10000.0, 20000.0 })
    {
        RationalResampler down;
        ASSERT_TRUE (down.configure (147, 160, 32, 90.0, 1, internalBlock, 112, 2));
        const auto x = sine (48000, f, 48000.0, 1.0);
        std::vector<float> y (44100);
        size_t outPos = 0;
        for (size_t pos = 0; pos + 480 <= x.size(); pos += 480)
        {
            const float* in[1] = { x.data() + pos };
            float* out[1] = { y.data() + outPos };
            ASSERT_TRUE (down.processDown (in, 480, out, 441));
            outPos += 441;
        }
        const double tone = toneAmplitude (y, 1000, 4410, f, 44100.0);
        const double alias = toneAmplitude (y, 1000, 4410, f - 3900.0, 44100.0);
        std::printf ("[ measured ] down %.0f Hz: gain %.5f dB, image %.1f dB\n", f, 20 * std::log10 (tone), 20 * std::log10 (alias));
        EXPECT_LT (20.0 * std::log10 (alias), -90.0);
    }
}

TEST (RationalResamplerFlow, OutputDoesNotDependOnHowTheHostCutsBlocks)
{
    // The phase accumulator and history carry over exactly, so any block partition gives the same samples.
    std::mt19937 rng (7);
    std::vector<float> x (20000);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    for (auto& v : x)
        v = dist (rng);

    std::vector<int> sizes;
    std::uniform_int_distribution<int> sizeDist (1, hostBlock);
    for (int i = 0; i < 200; ++i)
        sizes.push_back (sizeDist (rng));

    int underRuns = -1;
    const auto fixed = roundTrip (x, { hostBlock });
    const auto varied = roundTrip (x, sizes, &underRuns);
    EXPECT_EQ (underRuns, 0);
    EXPECT_EQ (fixed, varied);

    // A call longer than the configured maximum is filtered in pieces with the same outcome.
    RationalResampler a, b;
    ASSERT_TRUE (a.configure (160, 147, 32, 90.0, 1, hostBlock));
    ASSERT_TRUE (b.configure (160, 147, 32, 90.0, 1, hostBlock));
    std::vector<float> ya (30000), yb (30000);
    const float* in[1] = { x.data() };
    float* outA[1] = { ya.data() };
    const int na = a.processUp (in, 5000, outA);
    EXPECT_LE (na, a.maxOutputFor (5000));
    int nb = 0;
    for (int pos = 0; pos < 5000; pos += 100)
    {
        const float* inB[1] = { x.data() + pos };
        float* outB[1] = { yb.data() + nb };
        nb += b.processUp (inB, 100, outB);
    }
    EXPECT_EQ (na, nb);
    EXPECT_EQ (na, (5000 * 160 + 146) / 147);
    EXPECT_TRUE (std::equal (ya.begin(), ya.begin() + na, yb.begin()));
}

TEST (RationalResamplerFlow, MonoEqualsEachChannelOfStereo)
{
    const auto a = sine (6000, 1234.0, 44100.0, 0.7);
    const auto b = sine (6000, 9876.0, 44100.0, 0.3);

    const auto monoA = roundTrip (a, { hostBlock });
    const auto monoB = roundTrip (b, { hostBlock });

    HostRoundTrip stereo (2), shared (2);
    std::vector<float> l (a), r (b), m (a), scratch (hostBlock);
    for (size_t pos = 0; pos < l.size(); pos += hostBlock)
    {
        const int n = static_cast<int> (std::min<size_t> (hostBlock, l.size() - pos));
        float* ch[2] = { l.data() + pos, r.data() + pos };
        stereo.process (ch, n);
        // Mono host bus: one channel feeds both converter channels, the second output goes to scratch.
        float* up[2] = { shared.internal[0].data(), shared.internal[1].data() };
        const float* monoIn[2] = { m.data() + pos, m.data() + pos };
        const int k = shared.up.processUp (monoIn, n, up);
        float* downOut[2] = { m.data() + pos, scratch.data() };
        shared.down.processDown (up, k, downOut, n);
        EXPECT_TRUE (std::equal (scratch.begin(), scratch.begin() + n, m.begin() + static_cast<long> (pos)));
    }
    EXPECT_EQ (l, monoA);
    EXPECT_EQ (r, monoB);
    EXPECT_EQ (m, monoA);
}

TEST (RationalResamplerFlow, NonFiniteInputIsReadAsSilence)
{
    auto x = sine (3000, 500.0, 44100.0, 0.5);
    auto withZero = x;
    x[700] = std::numeric_limits<float>::quiet_NaN();
    x[1500] = std::numeric_limits<float>::infinity();
    withZero[700] = 0.0f;
    withZero[1500] = 0.0f;
    const auto y = roundTrip (x, { hostBlock });
    EXPECT_TRUE (std::all_of (y.begin(), y.end(), [] (float v) { return std::isfinite (v); }));
    EXPECT_EQ (y, roundTrip (withZero, { hostBlock }));
}

TEST (RationalResamplerFifo, UnderRunDeliversSilenceAndReadsNothing)
{
    RationalResampler down;
    ASSERT_TRUE (down.configure (147, 160, 32, 90.0, 1, internalBlock, 112, 2));
    std::vector<float> in (100, 1.0f), out (512, 7.0f);
    const float* i[1] = { in.data() };
    float* o[1] = { out.data() };

    EXPECT_FALSE (down.processDown (i, 100, o, 512));
    EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 0.0f; }));
    const int held = down.fifoAvailable();
    EXPECT_GE (held, 2 + 91); // pre-fill plus about 100 * 147/160
    EXPECT_TRUE (down.processDown (i, 0, o, held));
    EXPECT_EQ (down.fifoAvailable(), 0);
    EXPECT_EQ (out[0], 0.0f); // the two pre-filled zeros come first
    EXPECT_EQ (out[1], 0.0f);

    down.reset();
    EXPECT_EQ (down.fifoAvailable(), 2);
}

TEST (RationalResamplerFifo, OverfullFifoKeepsTheNewestSamples)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x (3 * internalBlock);
    for (auto& v : x)
        v = dist (rng);

    // Reference: drain everything after every block.
    RationalResampler ref, full;
    ASSERT_TRUE (ref.configure (147, 160, 32, 90.0, 1, internalBlock, 112, 2));
    ASSERT_TRUE (full.configure (147, 160, 32, 90.0, 1, internalBlock, 112, 2));
    std::vector<float> all;
    std::vector<float> buf (2000);
    float* o[1] = { buf.data() };
    for (int b = 0; b < 3; ++b)
    {
        const float* in[1] = { x.data() + b * internalBlock };
        ASSERT_TRUE (ref.processDown (in, internalBlock, o, 0));
        const int n = ref.fifoAvailable();
        ASSERT_TRUE (ref.processDown (in, 0, o, n));
        all.insert (all.end(), buf.begin(), buf.begin() + n);
        full.processDown (in, internalBlock, o, 0); // never drained
    }
    const int cap = full.fifoCapacity();
    EXPECT_EQ (cap, 2 + 147 * internalBlock / 160 + 6);
    ASSERT_EQ (full.fifoAvailable(), cap);
    ASSERT_TRUE (full.processDown (o, 0, o, cap));
    EXPECT_TRUE (std::equal (buf.begin(), buf.begin() + cap, all.end() - cap));
}

TEST (RationalResamplerFifo, InvalidConfigurationIsRefusedAndKeepsTheOldOne)
{
    RationalResampler r;
    ASSERT_TRUE (r.configure (160, 147, 32, 90.0, 2, hostBlock));
    const float c = r.coefficient (5, 3);
    EXPECT_FALSE (r.configure (0, 147, 32, 90.0, 2, hostBlock));
    EXPECT_FALSE (r.configure (160, 147, 32, 90.0, 3, hostBlock));
    EXPECT_FALSE (r.configure (160, 147, 32, 90.0, 2, 0));
    EXPECT_FALSE (r.configure (160, 147, 32, 90.0, 2, hostBlock, -1, 0));
    EXPECT_EQ (r.upFactor(), 160);
    EXPECT_EQ (r.numChannels(), 2);
    EXPECT_EQ (r.coefficient (5, 3), c);

    RationalResampler idle;
    std::vector<float> buf (16, 1.0f);
    float* o[1] = { buf.data() };
    EXPECT_EQ (idle.processUp (o, 16, o), 0);
    EXPECT_FALSE (idle.processDown (o, 16, o, 16));
}

TEST (OversamplingPlan, HostRateTable)
{
    for (const auto& c : oxlade::test::hostRateRows)
    {
        const auto p = oxlade::planHostRate (c.hostRate, hostBlock);
        EXPECT_EQ (p.resampling, c.resampling) << c.hostRate;
        EXPECT_EQ (p.rateMultiple, c.rateMultiple) << c.hostRate;
        EXPECT_NEAR (p.processingSampleRate, c.processingRate, 1e-6) << c.hostRate;
        EXPECT_EQ (p.reportedLatency, c.latency) << c.hostRate;
        EXPECT_EQ (p.maxResampledBlock, c.resampling ? 559 : 0) << c.hostRate; // floor(512 * 160 / 147) + 2
    }
}

TEST (OversamplingPlan, EffectiveFactorNeverExceedsEightTimesTheBaseRate)
{
    for (const auto& rate : oxlade::test::hostRateRows)
        for (int index : { 0, 1, 2 })
        {
            const auto& c = oxlade::test::oversamplingFor (rate.rateMultiple, index);
            const auto plan = oxlade::planHostRate (rate.hostRate, hostBlock);
            const auto p = oxlade::planOversampling (index, plan.rateMultiple, plan.processingSampleRate);
            EXPECT_EQ (p.requestedFactor, 1 << index);
            EXPECT_EQ (p.totalMultiple, c.total) << rate.hostRate << " index " << index;
            EXPECT_EQ (p.factor, c.factor) << rate.hostRate << " index " << index;
            EXPECT_EQ (p.oversamplerChoice, c.choice) << rate.hostRate << " index " << index;
            EXPECT_NEAR (p.rateAfterOversampling, c.factor * rate.processingRate, 1e-6) << rate.hostRate << " index " << index;
        }
    // Out-of-range choices are clamped.
    EXPECT_EQ (oxlade::planOversampling (7, 1, 48000.0).factor, 4);
    EXPECT_EQ (oxlade::planOversampling (-3, 0, 48000.0).factor, 1);
}

TEST (RationalResamplerFlow, EachOutputIsThePolyphaseSumOfTheTable)
{
    // Both directions, both channels, in uneven input pieces: output m lies at m M / L input
    // samples; it must be sum over k of coefficient(phase, k) * x[index - k] (index = floor(m M / L),
    // phase = m M mod L, inputs before the start are zero), here summed in double precision.
    struct Case
    {
        int up, down;
    };
    for (const Case c : { Case{ 160, 147 }, Case{ 147, 160 }, Case{ 3, 1 } })
    {
        RationalResampler r;
        ASSERT_TRUE (r.configure (c.up, c.down, 32, 90.0, 2, 300));
        const size_t length = 2000;
        std::vector<float> x[2] = { sine (length, 1234.0, 44100.0, 0.7), sine (length, 15000.0, 44100.0, 0.4) };
        for (size_t i = 0; i < length; i += 7)
            x[1][i] += 0.2f; // something broadband as well

        std::vector<float> y[2];
        size_t pos = 0;
        int piece = 0;
        const int pieces[] = { 1, 299, 300, 5, 64, 777 };
        while (pos < length)
        {
            const int n = static_cast<int> (std::min<size_t> (static_cast<size_t> (pieces[piece++ % 6]), length - pos));
            std::vector<float> out[2] = { std::vector<float> (static_cast<size_t> (r.maxOutputFor (n))), std::vector<float> (static_cast<size_t> (r.maxOutputFor (n))) };
            const float* in[2] = { x[0].data() + pos, x[1].data() + pos };
            float* o[2] = { out[0].data(), out[1].data() };
            const int k = r.processUp (in, n, o);
            for (int ch = 0; ch < 2; ++ch)
                y[ch].insert (y[ch].end(), out[ch].begin(), out[ch].begin() + k);
            pos += static_cast<size_t> (n);
        }
        ASSERT_EQ (y[0].size(), (length * static_cast<size_t> (c.up) - 1) / static_cast<size_t> (c.down) + 1);

        double worst = 0.0;
        for (int ch = 0; ch < 2; ++ch)
        {
            for (size_t m = 0; m < y[ch].size(); ++m)
            {
                const long long at = static_cast<long long> (m) * c.down;
                const long long index = at / c.up;
                const int phase = static_cast<int> (at % c.up);
                double sum = 0.0, scale = 0.0;
                for (int k = 0; k <= 32; ++k)
                {
                    const long long i = index - k;
                    const double v = i >= 0 ? x[ch][static_cast<size_t> (i)] : 0.0;
                    sum += static_cast<double> (r.coefficient (phase, k)) * v;
                    scale += std::fabs (static_cast<double> (r.coefficient (phase, k)) * v);
                }
                worst = std::max (worst, std::fabs (y[ch][m] - sum) / std::max (scale, 1e-3));
            }
        }
        // Float products and sums: a few units of the last place of the largest term.
        EXPECT_LT (worst, 1e-6) << c.up << "/" << c.down;
    }
}

TEST (RationalResamplerFlow, SkippingASteadyStretchLeavesPhaseFifoAndOutputAsProcessingIt)
{
    // Two round trips hear the same sine and a few blocks of silence (the filters' histories are
    // then steady), then 37 more blocks of odd lengths (one filters them, the other skips them),
    // then another sine: the counts match block for block and the outputs afterwards are equal.
    HostRoundTrip ran (2), skipped (2);
    std::vector<float> a[2], b[2];
    auto feed = [&] (int n, auto signal) {
        for (int c = 0; c < 2; ++c)
        {
            a[c].resize ((size_t) n);
            for (int i = 0; i < n; ++i)
                a[c][(size_t) i] = signal (c, i);
            b[c] = a[c];
        }
    };
    float* pa[2] = {};
    float* pb[2] = {};
    auto sineAt = [] (double f) { return [f] (int c, int i) { return 0.5f * (float) std::sin (0.001 * f * i + c); }; };
    for (int block = 0; block < 8; ++block)
    {
        feed (hostBlock, sineAt (300.0));
        for (int c = 0; c < 2; ++c)
            pa[c] = a[c].data(), pb[c] = b[c].data();
        ran.process (pa, hostBlock);
        skipped.process (pb, hostBlock);
    }
    for (int block = 0; block < 40; ++block)
    {
        const int n = 100 + 97 * (block % 5);
        feed (n, [] (int, int) { return 0.0f; });
        for (int c = 0; c < 2; ++c)
            pa[c] = a[c].data(), pb[c] = b[c].data();
        ran.process (pa, n);
        if (block < 3)
        {
            skipped.process (pb, n);
            continue;
        }
        const int produced = skipped.up.skipSteadyUp (n);
        skipped.down.skipSteadyDown (produced, n);
        EXPECT_EQ (produced, ran.lastInternalCount) << "block " << block;
        EXPECT_EQ (skipped.down.fifoAvailable(), ran.down.fifoAvailable()) << "block " << block;
    }
    double worst = 0.0;
    for (int block = 0; block < 4; ++block)
    {
        feed (hostBlock, sineAt (700.0));
        for (int c = 0; c < 2; ++c)
            pa[c] = a[c].data(), pb[c] = b[c].data();
        ran.process (pa, hostBlock);
        skipped.process (pb, hostBlock);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < hostBlock; ++i)
                worst = std::max (worst, (double) std::fabs (a[c][(size_t) i] - b[c][(size_t) i]));
    }
    EXPECT_EQ (worst, 0.0);
}
