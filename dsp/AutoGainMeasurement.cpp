/*
 * Measures audio level over about three seconds of processed blocks and turns it into a gain trim.
 * start() arms a measurement from the message thread. In each audio block processInputTap() sums
 * raw squares of the input, and in Auto Output mode K-weighted squares too. processOutputTap()
 * then sums K-weighted output squares, counts the block and moves the state to finished once the
 * target is reached. finish() turns the accumulators into an AutoGainResult and returns to idle.
 * The input tap must run before the output tap in every block, since blockActive_ and blockMode_
 * carry its decision across.
 */
#include "dsp/AutoGainMeasurement.h"

#include <algorithm>
#include <cmath>

namespace oxlade
{
namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double shelfFrequency = 1500.0;
    constexpr double shelfQ = 0.707107;
    constexpr double highPassFrequency = 60.0;
    constexpr double highPassQ = 0.5;

    bool usableRate (double sampleRate) noexcept
    {
        return sampleRate > 0.0 && std::isfinite (sampleRate);
    }

    /** A corner frequency kept just below Nyquist so very low rates still give a stable section. */
    double cornerBelowNyquist (double f, double sampleRate) noexcept
    {
        // At a 2000 Hz rate the 1500 Hz shelf corner becomes 980 Hz, which keeps w below pi and
        // the tangent in the high-pass finite.
        return std::min (f, 0.49 * sampleRate);
    }

    inline double finiteOrZero (float x) noexcept
    {
        // A NaN or infinite sample counts as silence, so a single bad value cannot poison the
        // running sums.
        return std::isfinite (x) ? static_cast<double> (x) : 0.0;
    }
} // namespace

KWeightingCoefficients designKWeightingShelf (double sampleRate) noexcept
{
    KWeightingCoefficients c;
    if (!usableRate (sampleRate))
        return c;

    // a squared is 10^0.2, so the shelf's high-frequency gain is 20 log10(10^0.2) = 4 dB.
    const double a = std::sqrt (std::pow (10.0, 0.2));
    const double w = 2.0 * pi * cornerBelowNyquist (shelfFrequency, sampleRate) / sampleRate;
    const double cw = std::cos (w);
    const double beta = std::sin (w) * std::sqrt (a) / shelfQ;

    const double b0 = a * ((a + 1.0) + (a - 1.0) * cw + beta);
    const double b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * cw);
    const double b2 = a * ((a + 1.0) + (a - 1.0) * cw - beta);
    const double a0 = (a + 1.0) - (a - 1.0) * cw + beta;
    const double a1 = 2.0 * ((a - 1.0) - (a + 1.0) * cw);
    const double a2 = (a + 1.0) - (a - 1.0) * cw - beta;

    // Every coefficient is divided by a0 because processSample assumes a0 = 1.
    c.b0 = b0 / a0;
    c.b1 = b1 / a0;
    c.b2 = b2 / a0;
    c.a1 = a1 / a0;
    c.a2 = a2 / a0;
    return c;
}

KWeightingCoefficients designKWeightingHighPass (double sampleRate) noexcept
{
    KWeightingCoefficients c;
    if (!usableRate (sampleRate))
        return c;

    // n is the pre-warped corner; at 48 kHz n = tan(pi 60 / 48000), about 0.00393.
    const double n = std::tan (pi * cornerBelowNyquist (highPassFrequency, sampleRate) / sampleRate);
    const double n2 = n * n;
    // With Q = 0.5, n/Q is 2n, so the denominator is (1 + n)^2, a critically damped pair of poles.
    const double c1 = 1.0 / (1.0 + n / highPassQ + n2);
    c.b0 = c1;
    c.b1 = -2.0 * c1;
    c.b2 = c1;
    c.a1 = 2.0 * c1 * (n2 - 1.0);
    c.a2 = c1 * (1.0 - n / highPassQ + n2);
    return c;
}

void KWeightingFilter::prepare (double sampleRate) noexcept
{
    shelf_ = designKWeightingShelf (sampleRate);
    highPass_ = designKWeightingHighPass (sampleRate);
    reset();
}

void KWeightingFilter::reset() noexcept
{
    for (auto& s : s_)
        s = 0.0;
}

void AutoGainMeasurement::prepare (double sampleRate) noexcept
{
    sampleRate_.store (sampleRate, std::memory_order_relaxed);
    for (int c = 0; c < 2; ++c)
    {
        inWeight_[c].prepare (sampleRate);
        outWeight_[c].prepare (sampleRate);
    }
    // Cleared so that an output tap after a re-prepare cannot count a block its input tap never
    // saw.
    blockActive_ = false;
}

bool AutoGainMeasurement::start (int mode) noexcept
{
    if (state_.load (std::memory_order_acquire) != idle)
        return false;

    const double fs = sampleRate_.load (std::memory_order_relaxed);
    // At 48000 Hz the target is 144000 samples. An unusable rate gives 1 sample, so the
    // measurement ends after its first block.
    const double samples = usableRate (fs) ? std::round (3.0 * fs) : 1.0;
    target_.store (static_cast<int> (std::clamp (samples, 1.0, 2.0e9)), std::memory_order_relaxed);
    mode_.store (mode, std::memory_order_relaxed);
    count_.store (0, std::memory_order_relaxed);
    // restart_ is published before the state. The audio thread then clears the accumulators
    // itself, because it owns them.
    restart_.store (true, std::memory_order_release);
    state_.store (measuring, std::memory_order_release);
    return true;
}

void AutoGainMeasurement::cancel() noexcept
{
    state_.store (idle, std::memory_order_release);
    restart_.store (false, std::memory_order_release);
}

void AutoGainMeasurement::cancelIfRunning() noexcept
{
    int expected = measuring;
    // The compare-exchange moves only measuring to idle, so a finished result stays for finish().
    state_.compare_exchange_strong (expected, idle, std::memory_order_acq_rel);
}

void AutoGainMeasurement::clearAccumulators() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        sumSq_[c] = 0.0;
        kIn_[c] = 0.0;
        kOut_[c] = 0.0;
        inWeight_[c].reset();
        outWeight_[c].reset();
    }
    count_.store (0, std::memory_order_relaxed);
}

void AutoGainMeasurement::processInputTap (const float* ch0, const float* ch1, int numSamples) noexcept OXLADE_NONBLOCKING
{
    // Cleared first, so every early return below leaves the output tap idle for this block.
    blockActive_ = false;
    if (state_.load (std::memory_order_acquire) != measuring || ch0 == nullptr || numSamples <= 0)
        return;
    if (restart_.exchange (false, std::memory_order_acq_rel))
        clearAccumulators();

    // The mode is latched once per block, so both taps use the same mode even if start() changes
    // mode_ in between.
    blockMode_ = mode_.load (std::memory_order_relaxed);
    blockActive_ = true;
    if (ch1 == nullptr)
        ch1 = ch0;

    for (int c = 0; c < 2; ++c)
    {
        const float* x = c == 0 ? ch0 : ch1;
        double sq = 0.0, k = 0.0;
        // Auto Input needs only raw squares. Here k stays 0, so kIn_ does not change.
        if (blockMode_ == autoOutput)
        {
            auto& weight = inWeight_[c];
            for (int i = 0; i < numSamples; ++i)
            {
                const double v = finiteOrZero (x[i]);
                sq += v * v;
                const double w = weight.processSample (v);
                k += w * w;
            }
        }
        else
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const double v = finiteOrZero (x[i]);
                sq += v * v;
            }
        }
        sumSq_[c] += sq;
        kIn_[c] += k;
    }
}

void AutoGainMeasurement::processOutputTap (const float* ch0, const float* ch1, int numSamples) noexcept OXLADE_NONBLOCKING
{
    if (!blockActive_)
        return;
    blockActive_ = false;
    // A measurement cancelled or restarted since the input tap: this block belongs to neither.
    if (state_.load (std::memory_order_acquire) != measuring || restart_.load (std::memory_order_acquire) || ch0 == nullptr)
        return;
    if (ch1 == nullptr)
        ch1 = ch0;

    if (blockMode_ == autoOutput)
    {
        for (int c = 0; c < 2; ++c)
        {
            const float* x = c == 0 ? ch0 : ch1;
            auto& weight = outWeight_[c];
            double k = 0.0;
            for (int i = 0; i < numSamples; ++i)
            {
                const double w = weight.processSample (finiteOrZero (x[i]));
                k += w * w;
            }
            kOut_[c] += k;
        }
    }

    // fetch_add returns the old count, so counted includes this block. With a target of 144000 and
    // 512-sample blocks, block 282 reaches 144384 and finishes; finish() divides by that larger
    // total.
    const int counted = count_.fetch_add (numSamples, std::memory_order_acq_rel) + numSamples;
    if (counted >= target_.load (std::memory_order_relaxed))
    {
        int expected = measuring;
        // A compare-exchange rather than a store, so a cancel that landed after the earlier load
        // is not overwritten.
        state_.compare_exchange_strong (expected, finished, std::memory_order_acq_rel);
    }
}

AutoGainResult AutoGainMeasurement::finish() noexcept
{
    AutoGainResult result;
    if (state_.load (std::memory_order_acquire) != finished)
        return result;

    const double n = count_.load (std::memory_order_acquire);
    if (n > 0.0)
    {
        if (mode_.load (std::memory_order_relaxed) == autoInput)
        {
            // The louder channel decides, so one silent side of a stereo pair does not lower the
            // reading.
            const double meanSquare = std::max (sumSq_[0] / n, sumSq_[1] / n);
            // Doubling makes a full-scale sine (mean square 0.5) read 0 dB, and 1e-100 keeps the
            // logarithm finite on silence. A 0.1-peak sine gives -20 dB and a trim of +2 dB toward
            // -18 dB.
            result.measuredDb = 10.0 * std::log10 (2.0 * meanSquare + 1e-100);
            if (result.measuredDb < signalFloorDb)
                result.noSignal = true;
            else
            {
                result.gainDb = std::clamp (-18.0 - result.measuredDb, -24.0, 24.0);
                result.action = AutoGainResult::Action::setInputOffset;
                result.startAutoOutputAfterApplying = true;
            }
        }
        else
        {
            // Both channels are summed over the same n, so a mono bus counted twice is still
            // compared like for like.
            const double loudIn = (kIn_[0] + kIn_[1]) / n;
            const double loudOut = (kOut_[0] + kOut_[1]) / n;
            // The input is the reference: below the floor there is nothing to match. A silent
            // output (muted, or a chain that cuts everything) gives no trim either.
            if (loudIn < std::pow (10.0, signalFloorDb / 10.0) || loudOut <= 1e-20)
                result.noSignal = true;
            else
            {
                // If the input is twice as loud in power as the output, this gives about +3.01 dB
                // of output trim.
                result.measuredDb = 10.0 * std::log10 (loudIn / loudOut);
                result.gainDb = std::clamp (result.measuredDb, -24.0, 24.0);
                result.action = AutoGainResult::Action::setOutputTrim;
            }
        }
    }
    // Every call made in the finished state ends here, including no-signal results, so a new
    // measurement can start.
    state_.store (idle, std::memory_order_release);
    return result;
}

double AutoGainMeasurement::progress() const noexcept
{
    const int target = target_.load (std::memory_order_relaxed);
    if (target <= 0)
        return 0.0;
    // count_ can overshoot the target by up to one block, so the share is held to 1.
    return std::clamp (static_cast<double> (count_.load (std::memory_order_relaxed)) / target, 0.0, 1.0);
}
} // namespace oxlade
