/*
 * Computes linear gain targets from dB settings and designs and runs three filters: the FLTR
 * band-pass (a high-pass biquad then a low-pass biquad), the LECF state-variable high-pass and a
 * first-order DC blocker. Every rate-dependent design goes through usableRate, so a bad host rate
 * falls back to 48000 Hz. Each filter's prepare must run before process so that its coefficients
 * match the rate. Block loops copy the member state into locals and write it back afterwards. A
 * non-finite output sample comes out as 0 and clears that channel's state.
 */
#include "dsp/UtilityStages.h"

#include "dsp/Decibels.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace oxlade
{
namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double fallbackRate = 48000.0;

    // NaN, infinity, zero and negative rates all give the fallback, so every design below divides
    // by a positive, finite fs.
    double usableRate (double sampleRate) noexcept
    {
        return (std::isfinite (sampleRate) && sampleRate > 0.0) ? sampleRate : fallbackRate;
    }

    // High-pass prototype s^2 / (s^2 + hpA1 s + hpA0).
    constexpr double hpA1 = 667.9952677776841;
    constexpr double hpA0 = 95483.84325631904;

    // Low-pass prototype G / (s^2 + lpA1 s + lpA0), G^2 = lpGainSquared.
    constexpr double lpA1 = 379640.0527468085;
    constexpr double lpA0 = 32801026582.629944;
    constexpr double lpGainSquared = 1.0159051653996054e21;
    constexpr double lpDiscriminant = 12922463319.079773; // lpA1^2 - 4 lpA0

    // Evaluates |B|^2 / |A|^2 with z^-1 = e^(-jw). The 1e-30 floor keeps a pole on the unit circle
    // from dividing by zero. At w = 0, z1 = 1, so the result is (b0+b1+b2)^2 / (1+a1+a2)^2.
    double sectionPower (const FltrSection& s, double w) noexcept
    {
        const std::complex<double> z1 = std::polar (1.0, -w);
        const std::complex<double> z2 = z1 * z1;
        const double num = std::norm (s.b0 + s.b1 * z1 + s.b2 * z2);
        const double den = std::norm (1.0 + s.a1 * z1 + s.a2 * z2);
        return num / std::max (1e-30, den);
    }
} // namespace

//==============================================================================
float computeInputGainTarget (double inputTrimDb, bool refCalOn, double refCalOffsetDb) noexcept
{
    // The offset is added in dB before conversion, so the two gains multiply: a trim of 6 with an
    // offset of -3 gives gain(3).
    const double t = inputTrimDb + (refCalOn ? refCalOffsetDb : 0.0);
    return static_cast<float> (gainFromDb (t));
}

float computeUnityGainTarget (double inputTrimDb, bool unityGainOn, bool unityToClipOn) noexcept
{
    // With unityToClip on this returns 1, so the trim is not undone here; unityToClipDriveDb
    // supplies the drive value for that mode.
    if (unityGainOn && !unityToClipOn)
        return static_cast<float> (gainFromDb (-inputTrimDb));
    return 1.0f;
}

float computeOutputGainTarget (double outputTrimDb) noexcept
{
    return static_cast<float> (gainFromDb (outputTrimDb));
}

double unityToClipDriveDb (double inputTrimDb) noexcept
{
    // The NaN check must come first, because std::clamp passes NaN through unchanged. For example,
    // a trim of 30 gives -30, which clamps to -24.
    if (!std::isfinite (inputTrimDb))
        return 0.0;
    return std::clamp (-inputTrimDb, -24.0, 24.0);
}

float computeClipperDriveGainTarget (double clipperDriveDb, bool unityToClipOn, bool driveBypassed) noexcept
{
    if (driveBypassed)
        return 1.0f;

    // A negative drive counts only under unityToClip. Drive -6 with it off gives j = 0 and gain 1;
    // with it on, 10^(-6/20) ≈ 0.501.
    double j = (unityToClipOn || clipperDriveDb > 0.0) ? clipperDriveDb : 0.0;
    // A near-zero drive is snapped so that pow returns exactly 1.
    if (!std::isfinite (j) || std::abs (j) < 1e-4)
        j = 0.0;
    return static_cast<float> (std::pow (10.0, j / 20.0));
}

//==============================================================================
FltrDesign designFltrBandPass (double sampleRate) noexcept
{
    const double fs = usableRate (sampleRate);
    FltrDesign d;

    // High-pass: plain bilinear transform s = K (1 - z^-1) / (1 + z^-1), K = 2 fs.
    {
        // Substituting s and multiplying through by (1 + z^-1)^2 gives these terms. den is the z^0
        // coefficient, and dividing by it normalises a0 to 1. The numerator k2, -2 k2, k2 is a
        // double zero at z = 1, so the DC gain is exactly 0.
        const double k = 2.0 * fs;
        const double k2 = k * k;
        const double den = k2 + hpA1 * k + hpA0;
        auto& h = d.highPass;
        h.b0 = k2 / den;
        h.b1 = -2.0 * k2 / den;
        h.b2 = k2 / den;
        h.a1 = 2.0 * (hpA0 - k2) / den;
        h.a2 = (k2 - hpA1 * k + hpA0) / den;
    }

    // Low-pass: poles by the matched z-transform, zeros fitted to the analog magnitude.
    {
        auto& l = d.lowPass;
        // The discriminant is positive, so there are two real analog poles p = (-lpA1 ± root) / 2.
        // Each maps to z = e^(p/fs), and expanding (1 - z1 z^-1)(1 - z2 z^-1) gives a1 and a2.
        const double root = std::sqrt (lpDiscriminant);
        const double z1 = std::exp (0.5 * (-lpA1 + root) / fs);
        const double z2 = std::exp (0.5 * (-lpA1 - root) / fs);
        l.a1 = -(z1 + z2);
        l.a2 = z1 * z2;

        // Analog |H(jw)|^2 times the digital denominator's |A|^2: the |B|^2 the zeros must give.
        auto target = [&] (double w) {
            const double re = lpA0 - w * w;
            const double im = lpA1 * w;
            const std::complex<double> e1 = std::polar (1.0, -w / fs);
            const double a = std::norm (1.0 + l.a1 * e1 + l.a2 * e1 * e1);
            return lpGainSquared / (re * re + im * im) * a;
        };

        // At w near 0, B = b0+b1+b2 = m; at Nyquist, z^-1 = -1 and B = b0-b1+b2 = r. So b0+b2 = v
        // and b1 = (m-r)/2. Taking positive roots fixes the signs.
        const double m = std::sqrt (target (0.001));
        const double r = std::sqrt (target (pi * fs));
        const double v = 0.5 * (m + r);
        l.b1 = 0.5 * (m - r);

        // The third match point: at 48 kHz, 0.34 fs = 16320 Hz, so 15 kHz is used and u ≈ 1.963
        // rad. u stays below 2π·0.34, so sin u > 0 and the divisions below are defined.
        const double wm = 2.0 * pi * std::min (0.34 * fs, 15000.0);
        const double u = wm / fs;
        // With b0+b2 = v, |B|^2 = (v cos u + b1)^2 + ((b0-b2) sin u)^2. Thus dd = (b0-b2) sin u,
        // and the half sum and half difference give b0 and b2. max(0, …) keeps the root real when
        // the target falls below c^2.
        const double c = v * std::cos (u) + l.b1;
        const double dd = std::sqrt (std::max (0.0, target (wm) - c * c));
        l.b0 = 0.5 * (v + dd / std::sin (u));
        l.b2 = 0.5 * (v - dd / std::sin (u));
    }

    return d;
}

double fltrResponseDb (const FltrDesign& design, double frequencyHz, double sampleRate) noexcept
{
    // w is in radians per sample; 1 kHz at 48 kHz gives about 0.1309.
    const double w = 2.0 * pi * frequencyHz / usableRate (sampleRate);
    const double p = sectionPower (design.highPass, w) * sectionPower (design.lowPass, w);
    // The floor limits the result to -300 dB.
    return 10.0 * std::log10 (std::max (1e-30, p));
}

void FltrBandPass::prepare (double rate, int numChannels) noexcept
{
    sampleRate = usableRate (rate);
    design = designFltrBandPass (sampleRate);
    // Only two state slots exist, so the count is kept within them.
    channelCount = std::clamp (numChannels, 1, 2);
    reset();
}

void FltrBandPass::reset() noexcept
{
    states.fill (State{});
}

namespace
{
    /** One sample of the FLTR band-pass (high-pass then low-pass, transposed direct form II). A
        result that is not finite comes out as 0 and restarts the channel from rest. */
    template <typename State>
    inline float fltrSample (const FltrDesign& d, State& st, double x) noexcept
    {
        const auto& h = d.highPass;
        const auto& l = d.lowPass;
        // Transposed direct form II: the output uses the old first state, and hs1 reads the old
        // hs2 before hs2 is overwritten, so the order of these lines matters.
        const double yh = h.b0 * x + st.hs1;
        st.hs1 = h.b1 * x - h.a1 * yh + st.hs2;
        st.hs2 = h.b2 * x - h.a2 * yh;

        const double y = l.b0 * yh + st.ls1;
        st.ls1 = l.b1 * yh - l.a1 * y + st.ls2;
        st.ls2 = l.b2 * yh - l.a2 * y;

        if (std::isfinite (y))
            return static_cast<float> (y);
        // Both sections' states return to zero, not just the one that overflowed.
        st = State{};
        return 0.0f;
    }
} // namespace

void FltrBandPass::process (float* const* channels, int numChannels, int numSamples) noexcept OXLADE_NONBLOCKING
{
    // A channel count of zero or less runs no loop.
    const int nc = std::min (numChannels, channelCount);
    if (nc == 2)
    {
        // Both channels in one pass, so their recursions overlap.
        float* left = channels[0];
        float* right = channels[1];
        // The state is copied into locals for the block and written back after it, so the next
        // block continues the recursion.
        State l = states[0], r = states[1];
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = fltrSample (design, l, left[i]);
            right[i] = fltrSample (design, r, right[i]);
        }
        states[0] = l;
        states[1] = r;
        return;
    }

    for (int c = 0; c < nc; ++c)
    {
        float* data = channels[c];
        State st = states[static_cast<size_t> (c)];
        for (int i = 0; i < numSamples; ++i)
            data[i] = fltrSample (design, st, data[i]);
        states[static_cast<size_t> (c)] = st;
    }
}

//==============================================================================
double lecfCornerHz (double lecfFreq, double sampleRate) noexcept
{
    const double fs = usableRate (sampleRate);
    // A NaN knob counts as 0. For example, x = 2 gives 25^0.2 ≈ 1.904, which is about 38.1 Hz.
    const double x = std::isfinite (lecfFreq) ? std::clamp (lecfFreq, 0.0, 10.0) : 0.0;
    const double fc = 20.0 * std::pow (25.0, x / 10.0);
    // max(1.0, …) keeps the upper bound at or above the lower one, as std::clamp requires, even at
    // very low rates.
    return std::clamp (fc, 1.0, std::max (1.0, 0.45 * fs));
}

bool lecfIsActive (double lecfFreq, bool lecfBypassed, bool nonlinearSectionActive) noexcept
{
    // The 1e-4 threshold means a knob at 0 switches the filter off rather than running it at 20
    // Hz.
    return nonlinearSectionActive && !lecfBypassed && lecfFreq > 1e-4;
}

LecfCoefficients designLecfHighPass (double cornerHz, double sampleRate) noexcept
{
    const double fs = usableRate (sampleRate);
    // Capping below 0.45 fs keeps pi fc / fs below 0.45 pi, so tan stays finite and positive. A
    // NaN corner becomes 20 Hz.
    const double fc = std::isfinite (cornerHz) ? std::clamp (cornerHz, 1.0, std::max (1.0, 0.45 * fs)) : 20.0;

    LecfCoefficients c;
    c.k = std::sqrt (2.0);
    c.g = std::tan (pi * fc / fs);
    // At 20 Hz and 48 kHz: g ≈ 0.001309, a1 ≈ 0.99815, a2 ≈ 0.0013066, a3 ≈ 1.71e-6.
    c.a1 = 1.0 / (1.0 + c.g * (c.g + c.k));
    c.a2 = c.g * c.a1;
    c.a3 = c.g * c.a2;
    return c;
}

void LowEndCleanFilter::prepare (double rate) noexcept
{
    // Only the rate is stored; setCutoff must follow for the coefficients to use it.
    sampleRate = usableRate (rate);
    reset();
}

void LowEndCleanFilter::reset() noexcept
{
    ic1eq = 0.0;
    ic2eq = 0.0;
}

void LowEndCleanFilter::setCutoff (double cornerHz) noexcept
{
    coeffs = designLecfHighPass (cornerHz, sampleRate);
}

void LowEndCleanFilter::process (float* data, int numSamples) noexcept OXLADE_NONBLOCKING
{
    process (data, data, numSamples);
}

void LowEndCleanFilter::process (const float* input, float* output, int numSamples) noexcept OXLADE_NONBLOCKING
{
    for (int i = 0; i < numSamples; ++i)
        output[i] = static_cast<float> (processSample (input[i]));
}

void LowEndCleanFilter::processPair (LowEndCleanFilter& first,
                                     LowEndCleanFilter& second,
                                     const float* const* input,
                                     float* firstOutput,
                                     float* secondOutput,
                                     int numSamples) noexcept
{
    const float* a = input[0];
    const float* b = input[1];
    // Each sample reads both inputs before writing either output, so an output buffer may be the
    // same as an input.
    for (int i = 0; i < numSamples; ++i)
    {
        const double x = a[i];
        const double y = b[i];
        firstOutput[i] = static_cast<float> (first.processSample (x));
        secondOutput[i] = static_cast<float> (second.processSample (y));
    }
}

void LowEndCleanFilter::process (const float* input, double* output, int numSamples) noexcept OXLADE_NONBLOCKING
{
    // A local copy: its state stays in registers, where stores through `output` could otherwise
    // be taken to overwrite it.
    LowEndCleanFilter f = *this;
    for (int i = 0; i < numSamples; ++i)
        output[i] = f.processSample (input[i]);
    *this = f;
}

void LowEndCleanFilter::processPair (LowEndCleanFilter& first,
                                     LowEndCleanFilter& second,
                                     const float* firstInput,
                                     const float* secondInput,
                                     double* firstOutput,
                                     double* secondOutput,
                                     int numSamples) noexcept
{
    LowEndCleanFilter a = first, b = second; // (see process)
    for (int i = 0; i < numSamples; ++i)
    {
        const double x = firstInput[i];
        const double y = secondInput[i];
        firstOutput[i] = a.processSample (x);
        secondOutput[i] = b.processSample (y);
    }
    // The filters are written back so their next block continues from this one's state.
    first = a;
    second = b;
}

//==============================================================================
void DcBlocker::prepare (double sampleRate) noexcept
{
    // At 48 kHz, C ≈ 0.9997382. The max(0, …) keeps C non-negative when fs is below 4 pi (about
    // 12.6 Hz).
    coefficient = std::max (0.0, 1.0 - 4.0 * pi / usableRate (sampleRate));
    reset();
}

void DcBlocker::reset() noexcept
{
    x1.fill (0.0);
    y1.fill (0.0);
}

void DcBlocker::continueFrom (int channel, double value) noexcept
{
    // Only channels 0 and 1 have state; any other channel, or a non-finite value, is ignored.
    if (channel < 0 || channel > 1 || !std::isfinite (value))
        return;
    x1[static_cast<size_t> (channel)] = value;
    y1[static_cast<size_t> (channel)] = value;
}

namespace
{
    inline float dcBlockSample (double c, double& xp, double& yp, double x) noexcept
    {
        // The x - xp difference removes a constant input, and a held output then decays by the
        // factor C per sample.
        const double y = c * yp + (x - xp);
        if (std::isfinite (y))
        {
            xp = x;
            yp = y;
            return static_cast<float> (y);
        }
        xp = 0.0;
        yp = 0.0;
        return 0.0f;
    }
} // namespace

void DcBlocker::process (float* const* channels, int numChannels, int numSamples) noexcept OXLADE_NONBLOCKING
{
    // The cap is the two state slots, not a prepared channel count.
    const int nc = std::min (numChannels, 2);
    if (nc == 2)
    {
        // Both channels in one pass, so their recursions overlap.
        float* left = channels[0];
        float* right = channels[1];
        for (int i = 0; i < numSamples; ++i)
        {
            // Here the member state is updated in place through references, so it needs no
            // write-back.
            left[i] = dcBlockSample (coefficient, x1[0], y1[0], left[i]);
            right[i] = dcBlockSample (coefficient, x1[1], y1[1], right[i]);
        }
        return;
    }
    for (int c = 0; c < nc; ++c)
    {
        float* data = channels[c];
        double xp = x1[static_cast<size_t> (c)];
        double yp = y1[static_cast<size_t> (c)];
        for (int i = 0; i < numSamples; ++i)
            data[i] = dcBlockSample (coefficient, xp, yp, data[i]);
        x1[static_cast<size_t> (c)] = xp;
        y1[static_cast<size_t> (c)] = yp;
    }
}
} // namespace oxlade
