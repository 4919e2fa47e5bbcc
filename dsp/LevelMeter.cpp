/*
 * Meters two channels per block into a smoothed mean square and a held, decaying peak, then
 * publishes both as dB values in relaxed atomics. update, updatePair and updateSilence each run
 * the per-sample recursion (or its closed form) over a block and pass the block's mean squares and
 * peaks to publish, which flushes tiny mean squares, applies the peak hold or decay and stores the
 * readings. The constructor and prepare set the ballistics through meterBallisticsForRate and then
 * reset, so a block is never metered without coefficients.
 */
#include "dsp/LevelMeter.h"

#include <algorithm>
#include <cmath>

namespace oxlade
{
MeterBallistics meterBallisticsForRate (double sampleRate) noexcept
{
    MeterBallistics b;
    // The negated comparison also catches NaN; the defaults (alpha 0, decay 1) freeze both
    // readings.
    if (!(sampleRate > 0.0) || !std::isfinite (sampleRate))
        return b;
    // One-pole smoother with a 100 ms time constant: at 48 kHz alpha = 1 - exp(-1/4800), about
    // 2.08e-4.
    b.rmsCoefficient = 1.0 - std::exp (-1.0 / (0.1 * sampleRate));
    // After fs samples the peak has been multiplied by 10^-1, which is 20 dB per second.
    b.peakDecayPerSample = std::pow (10.0, -1.0 / sampleRate);
    b.holdSamples = 0;
    return b;
}

LevelMeterState::LevelMeterState() noexcept
{
    ballistics = meterBallisticsForRate (48000.0);
    reset();
}

void LevelMeterState::prepare (double sampleRate) noexcept
{
    ballistics = meterBallisticsForRate (sampleRate);
    reset();
}

void LevelMeterState::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        meanSquare[c] = 1e-10;
        peak[c] = 0.0f;
        holdCount[c] = 0;
        rmsDb[c].store (floorDb, std::memory_order_relaxed);
        peakDb[c].store (floorDb, std::memory_order_relaxed);
    }
}

namespace
{
    /** One sample into a channel's running mean square and block peak. */
    inline void meterSample (double alpha, double& meanSquare, float& peak, float x) noexcept
    {
        // A non-finite sample is read as zero so it can never enter the recursion and stick there.
        const float v = std::isfinite (x) ? x : 0.0f;
        const double d = v;
        // Same as ms = (1 - alpha) ms + alpha x^2.
        meanSquare += (d * d - meanSquare) * alpha;
        peak = std::max (peak, std::fabs (v));
    }
} // namespace

void LevelMeterState::update (const float* ch0, const float* ch1, int numSamples) noexcept OXLADE_NONBLOCKING
{
    if (ch0 == nullptr || numSamples <= 0)
        return;
    if (ch1 == nullptr)
        ch1 = ch0;

    const double alpha = ballistics.rmsCoefficient;

    // Both channels in one pass: their two recursions overlap instead of waiting on each other.
    double msL = meanSquare[0], msR = meanSquare[1];
    // Block peaks start at zero; publish merges them with the held peak.
    float peakL = 0.0f, peakR = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        meterSample (alpha, msL, peakL, ch0[i]);
        meterSample (alpha, msR, peakR, ch1[i]);
    }
    publish (msL, msR, peakL, peakR, numSamples);
}

void LevelMeterState::updatePair (LevelMeterState& a, const float* a0, const float* a1, LevelMeterState& b, const float* b0, const float* b1, int numSamples) noexcept OXLADE_NONBLOCKING
{
    // Null, empty or aliased meters fall back to two plain updates; on one shared object the
    // interleaved loop would read the same starting state twice.
    if (a0 == nullptr || b0 == nullptr || numSamples <= 0 || &a == &b)
    {
        a.update (a0, a1, numSamples);
        b.update (b0, b1, numSamples);
        return;
    }
    if (a1 == nullptr)
        a1 = a0;
    if (b1 == nullptr)
        b1 = b0;

    // Four recursions side by side.
    const double alphaA = a.ballistics.rmsCoefficient, alphaB = b.ballistics.rmsCoefficient;
    double msA0 = a.meanSquare[0], msA1 = a.meanSquare[1], msB0 = b.meanSquare[0], msB1 = b.meanSquare[1];
    float peakA0 = 0.0f, peakA1 = 0.0f, peakB0 = 0.0f, peakB1 = 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        meterSample (alphaA, msA0, peakA0, a0[i]);
        meterSample (alphaA, msA1, peakA1, a1[i]);
        meterSample (alphaB, msB0, peakB0, b0[i]);
        meterSample (alphaB, msB1, peakB1, b1[i]);
    }
    a.publish (msA0, msA1, peakA0, peakA1, numSamples);
    b.publish (msB0, msB1, peakB0, peakB1, numSamples);
}

void LevelMeterState::updateSilence (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;
    // Each zero sample multiplies the mean square by (1 - alpha); e.g. alpha 2.08e-4 over 480
    // samples gives about 0.905.
    const double fall = std::pow (1.0 - ballistics.rmsCoefficient, numSamples);
    publish (meanSquare[0] * fall, meanSquare[1] * fall, 0.0f, 0.0f, numSamples);
}

void LevelMeterState::publish (double msL, double msR, float peakL, float peakR, int numSamples) noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        double ms = c == 0 ? msL : msR;
        const float blockPeak = c == 0 ? peakL : peakR;
        // A long silence would otherwise walk the mean square into denormals; at 1e-150 the reading is
        // already pinned at -1000 dB by the 1e-100 offset, so flushing changes nothing visible.
        if (ms < 1e-150)
            ms = 0.0;
        meanSquare[c] = ms;
        // The factor 2 makes a full-scale sine (mean square 1/2) read 0 dB; the 1e-100 keeps the
        // log finite at zero.
        rmsDb[c].store (static_cast<float> (10.0 * std::log10 (2.0 * ms + 1e-100)), std::memory_order_relaxed);

        // A block peak at or above the held one replaces it and restarts the hold.
        if (blockPeak >= peak[c])
        {
            peak[c] = blockPeak;
            holdCount[c] = ballistics.holdSamples;
        }
        else if (holdCount[c] < 1)
        {
            // Decays by the whole block's worth but never below this block's own peak.
            const double decayed = peak[c] * std::pow (ballistics.peakDecayPerSample, numSamples);
            peak[c] = std::max (static_cast<float> (decayed), blockPeak);
        }
        else
        {
            // The hold counts down by block length and may go negative; the next block then
            // decays.
            holdCount[c] -= numSamples;
        }
        const float db = static_cast<double> (peak[c]) > 1e-7 ? static_cast<float> (20.0 * std::log10 (static_cast<double> (peak[c]))) : floorDb;
        peakDb[c].store (db, std::memory_order_relaxed);
    }
}
} // namespace oxlade
