#include "core/TailLength.h"

#include "dsp/OversamplingPlan.h"
#include "dsp/UtilityStages.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace oxlade
{
namespace
{
    using Complex = std::complex<double>;

    /** H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). */
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    constexpr int maxSections = 8;

    struct Cascade
    {
        std::array<Section, maxSections> sections{};
        int count = 0;

        void add (const Section& s) noexcept
        {
            if (s.a1 == 0.0 && s.a2 == 0.0)
                return; // no pole: adds nothing to the tail
            if (count < maxSections)
                sections[(size_t) count++] = s;
        }
    };

    Complex numerator (const Section& s, Complex zInv) noexcept { return s.b0 + zInv * (s.b1 + zInv * s.b2); }
    Complex denominator (const Section& s, Complex zInv) noexcept { return 1.0 + zInv * (s.a1 + zInv * s.a2); }

    /** Samples until the impulse response of the cascade stays below tailFloor: for each pole p
        (a mode A p^n of the response, A its residue), the n at which |A| |p|^n reaches the floor. */
    double decaySamples (const Cascade& cascade, double gain = 1.0) noexcept
    {
        double longest = 0.0;
        for (int i = 0; i < cascade.count; ++i)
        {
            const auto& s = cascade.sections[(size_t) i];
            // Poles: roots of z^2 + a1 z + a2 (one root at -a1 when a2 = 0).
            Complex poles[2];
            int numPoles = 2;
            if (s.a2 == 0.0)
            {
                poles[0] = -s.a1;
                numPoles = 1;
            }
            else
            {
                const Complex root = std::sqrt (Complex (s.a1 * s.a1 - 4.0 * s.a2, 0.0));
                poles[0] = 0.5 * (-s.a1 + root);
                poles[1] = 0.5 * (-s.a1 - root);
            }
            const bool complexPair = numPoles == 2 && std::abs (poles[0].imag()) > 0.0;
            for (int k = 0; k < (complexPair ? 1 : numPoles); ++k)
            {
                const Complex p = poles[k];
                const double radius = std::abs (p);
                if (radius < 1.0e-12)
                    continue;
                if (radius >= 1.0)
                    return 1.0e12; // no decay: the caller caps it
                const Complex zInv = 1.0 / p;
                // Residue of the whole cascade: (1 - p z^-1) H(z) at z = p.
                Complex residue = numerator (s, zInv);
                if (numPoles == 2)
                {
                    const Complex other = 1.0 - poles[1 - k] * zInv;
                    residue /= std::abs (other) > 1.0e-9 ? other : Complex (1.0e-9, 0.0);
                }
                for (int j = 0; j < cascade.count; ++j)
                    if (j != i)
                    {
                        const auto& o = cascade.sections[(size_t) j];
                        const Complex d = denominator (o, zInv);
                        residue *= numerator (o, zInv) / (std::abs (d) > 1.0e-9 ? d : Complex (1.0e-9, 0.0));
                    }
                const double amplitude = gain * (complexPair ? 2.0 : 1.0) * std::abs (residue);
                if (amplitude > tailFloor)
                    longest = std::max (longest, std::log (amplitude / tailFloor) / -std::log (radius));
            }
        }
        return longest;
    }

    Section fromBand (const BandCoefficients& c) noexcept { return { c.b0, c.b1, c.b2, c.a1, c.a2 }; }
    Section fromFltr (const FltrSection& c) noexcept { return { c.b0, c.b1, c.b2, c.a1, c.a2 }; }

    /** The low-end clean filter's high-pass as the bilinear section its state-variable form equals. */
    Section lecfSection (double cornerHz, double rate) noexcept
    {
        const auto c = designLecfHighPass (cornerHz, rate);
        const double g = c.g, k = c.k, a0 = 1.0 + k * g + g * g;
        return { 1.0 / a0, -2.0 / a0, 1.0 / a0, 2.0 * (g * g - 1.0) / a0, (1.0 - k * g + g * g) / a0 };
    }
} // namespace

double computeTailSeconds (const ChainSettings& s, const TailSetup& setup) noexcept
{
    const double fs = setup.hostRate > 0.0 && std::isfinite (setup.hostRate) ? setup.hostRate : 48000.0;
    const auto plan = planOversampling (s.oversample, setup.rateMultiple, setup.processingRate);

    // Delays: the converters' and the oversampler's filters hold a few milliseconds.
    double delaySeconds = setup.resampling ? 2.0 * setup.converterLatency / fs : 0.0;
    if (plan.oversamplerChoice > 0)
        delaySeconds += 8.0 * std::ceil (setup.oversamplerLatency[(size_t) plan.oversamplerChoice - 1]) / setup.processingRate;

    // What the line stage runs.
    const double drive = s.lineStage.driveMuted ? 0.0 : std::max (0.0, s.drive);
    const bool modelling = drive > 1.0e-4;
    const bool neural = modelling && s.mode == 1 && s.hybridMode >= 1 && setup.receptiveField > 0;
    const bool lecf = modelling && s.lineStage.lecfKnob > 1.0e-4 && !s.lineStage.lecfMuted;
    if (neural)
        delaySeconds += (1.0 + (setup.receptiveField - 1.0) * plan.totalMultiple) / plan.rateAfterOversampling;

    // The gains along the way raise every mode alike.
    double gain = (double) s.inputGain * s.unityGain * s.outputGain * s.clipperDriveGain;
    if (s.clipperMode == 1 || s.clipperMode == 2)
        gain *= setup.clipperGain[(size_t) s.clipperMode - 1];
    gain = std::abs (gain);

    // The linear stages, per channel, in one cascade each (all at the host rate). The low-end clean
    // filter only feeds the line stage, whose difference signal, drive (engine - input), is added
    // to the dry signal: its modes come in through that branch, scaled by the drive.
    double decay = 0.0;
    for (int channel = 0; channel < 2; ++channel)
    {
        Cascade cascade;
        if (s.fltr)
        {
            const auto f = designFltrBandPass (fs);
            cascade.add (fromFltr (f.highPass));
            cascade.add (fromFltr (f.lowPass));
        }
        if (s.eqStructure.eqOn[(size_t) channel])
            for (int band = 0; band < numEQBands; ++band)
                cascade.add (fromBand (designBandPair (band, s.bands, fs)[(size_t) channel]));
        auto dry = cascade;
        dry.add ({ 1.0, -1.0, 0.0, -setup.dcBlockerCoefficient, 0.0 });
        decay = std::max (decay, decaySamples (dry, gain) / fs);
        if (lecf)
        {
            cascade.add (lecfSection (20.0 * std::pow (25.0, std::clamp (s.lineStage.lecfKnob, 0.0, 10.0) / 10.0), fs));
            cascade.add ({ 1.0, -1.0, 0.0, -setup.dcBlockerCoefficient, 0.0 });
            decay = std::max (decay, decaySamples (cascade, gain * drive) / fs);
        }
    }
    // Modes of nearly the same decay add up, and the line stage's own small-signal gain is not
    // known here: 5 % more covers them.
    return std::min (60.0, delaySeconds + 1.05 * decay);
}
} // namespace oxlade
