#pragma once

// The host-rate and oversampling table every test of rates uses: the rate plan's own test (DSP)
// and the processor's (core) check the same rows.

namespace oxlade::test
{
/** How the chain runs at one host rate. */
struct HostRateRow
{
    double hostRate;
    bool resampling;       ///< converted to the 48 kHz family (160/147)
    int rateMultiple;      ///< 1, 2 or 4: the host rate over its 44.1/48 kHz base
    double processingRate; ///< the rate the chain runs at
    int latency;           ///< samples reported to the host
};

inline constexpr HostRateRow hostRateRows[] = {
    { 44100.0, true, 1, 48000.0, 32 },
    { 44100.9, true, 1, 44100.9 * 160.0 / 147.0, 32 }, // within 1 Hz of a table rate
    { 44102.0, false, 1, 44102.0, 0 },                 // not
    { 88200.0, true, 2, 96000.0, 32 },
    { 176400.0, true, 4, 192000.0, 32 },
    { 48000.0, false, 1, 48000.0, 0 },
    { 96000.0, false, 2, 96000.0, 0 },
    { 192000.0, false, 4, 192000.0, 0 },
    { 32000.0, false, 1, 32000.0, 0 }, // not in the table: no conversion, multiple 1
};

/** What an "oversample" choice gives at a rate multiple: the nonlinear section never runs faster
    than eight times the base rate. */
struct OversamplingRow
{
    int rateMultiple;
    int index;  ///< "x1", "x2", "x4"
    int total;  ///< nonlinear rate over the base rate (the neural model's dilation scale)
    int factor; ///< oversampling actually done
    int choice; ///< 0 none, 1 the two-times object, 2 the four-times object
};

inline constexpr OversamplingRow oversamplingRows[] = {
    { 1, 0, 1, 1, 0 },
    { 1, 1, 2, 2, 1 },
    { 1, 2, 4, 4, 2 },
    { 2, 0, 2, 1, 0 },
    { 2, 1, 4, 2, 1 },
    { 2, 2, 8, 4, 2 }, // 96 kHz "x4" stays four times
    { 4, 0, 4, 1, 0 },
    { 4, 1, 8, 2, 1 },
    { 4, 2, 8, 2, 1 }, // 192 kHz "x4" is reduced to two times
};

/** The oversampling row of a rate multiple and index. */
inline const OversamplingRow& oversamplingFor (int rateMultiple, int index)
{
    for (const auto& r : oversamplingRows)
        if (r.rateMultiple == rateMultiple && r.index == index)
            return r;
    return oversamplingRows[0];
}
} // namespace oxlade::test
