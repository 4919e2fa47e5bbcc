#pragma once

#include "core/ChainSettings.h"

#include <array>

namespace oxlade
{
/** What the tail depends on besides the controls: the rates and delays fixed when the chain is
    prepared. A plain value, copied wherever the tail is computed. */
struct TailSetup
{
    double hostRate = 48000.0;
    double processingRate = 48000.0; ///< after the 160/147 up-conversion when resampling
    int rateMultiple = 1;
    bool resampling = false;
    int converterLatency = 0; ///< host samples, both converters together
    /** Latency of the two-times and four-times oversamplers, in samples at the processing rate. */
    std::array<double, 2> oversamplerLatency{};
    /** Receptive field of the neural engines at dilation scale 1 (0 when no model is loaded); it
        grows as 1 + (field - 1) * scale. */
    int receptiveField = 0;
    /** Small-signal gain of the clipper in its Practical and Accurate calibrations. */
    std::array<double, 2> clipperGain{ 1.0, 1.0 };
    /** The DC blocker's pole. */
    double dcBlockerCoefficient = 1.0 - 4.0 * 3.14159265358979323846 / 48000.0;
};

/** The level below which the tail has ended: -120 dB re full scale. */
inline constexpr double tailFloor = 1.0e-6;

/** How long the output of a chain with these settings takes to fall 120 dB below an impulse at
    its input (in the range where the chain is linear: the clipper and the line stage then add no
    DC of their own): the converters' and oversampler's filter lengths and the neural engine's
    receptive field as delays, then the slowest decay among the modes of the linear stages heard
    (EQ bands, FLTR, low-end clean filter, DC blocker), each mode's amplitude its residue in the
    whole cascade. Pure and allocation-free: any thread. */
double computeTailSeconds (const ChainSettings& settings, const TailSetup& setup) noexcept;
} // namespace oxlade
