/*
 * Builds the plugin's parameter layout, along with the ranges, display text and text parsing its
 * float parameters use. A twelve-entry band table drives the band controls of both channels.
 * Frequency bands get a range interpolated logarithmically over a 7-entry step table, and gains
 * get a linear range over the 11-entry gain table. Both ranges read caller-owned atomics on every
 * conversion, so stepping can be switched on and off live. createParameterLayout adds every
 * parameter in a fixed order, and the first channel's Q controls are split off from its other band
 * controls.
 */
#include "core/Parameters.h"

#include <cmath>
#include <cstdio>

namespace oxlade
{
namespace
{
    // Chooses which parameter type and range makeBandParameter builds for a record; shelf yields a
    // bool rather than a float.
    enum class BandKind
    {
        frequency,
        gain,
        q,
        shelf
    };

    struct BandRecord
    {
        const char* id;
        const char* name;
        BandKind kind;
        // The step table a frequency range interpolates over; it is null for Q and shelf, which
        // need no table.
        const float* table;
        int tableLength;
        // For shelf records, any value above 0.5 becomes a true bool default.
        float defaultValue;
    };

    // The twelve band controls of one channel, in the order the second channel lists them.
    constexpr BandRecord bandRecords[12] = {
        { ParamID::lfStep, "LF Freq", BandKind::frequency, StepTables::lfFreq, 7, 50.0f },
        { ParamID::lfGain, "LF Gain", BandKind::gain, StepTables::gain, 11, 0.0f },
        { ParamID::lfShelf, "LF Shelf", BandKind::shelf, nullptr, 0, 1.0f },
        { ParamID::lmfFreq, "LMF Freq", BandKind::frequency, StepTables::lmfFreq, 7, 180.0f },
        { ParamID::lmfGain, "LMF Gain", BandKind::gain, StepTables::gain, 11, 0.0f },
        { ParamID::lmfQ, "LMF Q", BandKind::q, nullptr, 0, 0.55f },
        { ParamID::hmfFreq, "HMF Freq", BandKind::frequency, StepTables::hmfFreq, 7, 3000.0f },
        { ParamID::hmfGain, "HMF Gain", BandKind::gain, StepTables::gain, 11, 0.0f },
        { ParamID::hmfQ, "HMF Q", BandKind::q, nullptr, 0, 0.55f },
        { ParamID::hfStep, "HF Freq", BandKind::frequency, StepTables::hfFreq, 7, 7000.0f },
        { ParamID::hfGain, "HF Gain", BandKind::gain, StepTables::gain, 11, 0.0f },
        { ParamID::hfShelf, "HF Shelf", BandKind::shelf, nullptr, 0, 1.0f },
    };

    // Every parameter ID carries version hint 1.
    juce::ParameterID pid (const juce::String& id) { return juce::ParameterID{ id, 1 }; }

    // Shared by the frequency, gain and linear float parameters. The name is captured so that
    // valueText can recognise Q controls by their suffix.
    juce::AudioParameterFloatAttributes floatAttributes (const juce::String& name, const juce::String& label)
    {
        return juce::AudioParameterFloatAttributes()
            .withLabel (label)
            .withStringFromValueFunction ([name, label] (float v, int) { return valueText (v, name, label); })
            .withValueFromStringFunction ([] (const juce::String& t) { return valueFromText (t); });
    }

    std::unique_ptr<juce::RangedAudioParameter> makeLinearFloat (const juce::String& id,
                                                                 const juce::String& name,
                                                                 float lo,
                                                                 float hi,
                                                                 float interval,
                                                                 float def,
                                                                 const juce::String& label,
                                                                 bool meta = false)
    {
        // The meta flag is passed through to the attributes, so only callers that pass true mark a
        // parameter as meta.
        return std::make_unique<juce::AudioParameterFloat> (pid (id),
                                                            name,
                                                            juce::NormalisableRange<float> (lo, hi, interval),
                                                            def,
                                                            floatAttributes (name, label).withMeta (meta));
    }

    std::unique_ptr<juce::RangedAudioParameter> makePercent (const juce::String& id, const juce::String& name)
    {
        // Percent controls run from 0 to 100 in 0.01 steps. Near zero they show OFF, which
        // valueFromText parses back to 0.
        return std::make_unique<juce::AudioParameterFloat> (
            pid (id),
            name,
            juce::NormalisableRange<float> (0.0f, 100.0f, 0.01f),
            0.0f,
            juce::AudioParameterFloatAttributes()
                .withLabel ("%")
                .withStringFromValueFunction ([] (float v, int) { return percentText (v); })
                .withValueFromStringFunction ([] (const juce::String& t) { return valueFromText (t); }));
    }

    std::unique_ptr<juce::RangedAudioParameter> makeBool (const juce::String& id, const juce::String& name, bool def, bool meta = false)
    {
        return std::make_unique<juce::AudioParameterBool> (pid (id), name, def, juce::AudioParameterBoolAttributes().withMeta (meta));
    }

    std::unique_ptr<juce::RangedAudioParameter> makeChoice (const juce::String& id, const juce::String& name, const juce::StringArray& choices, int def)
    {
        return std::make_unique<juce::AudioParameterChoice> (pid (id), name, choices, def);
    }

    std::unique_ptr<juce::RangedAudioParameter> makeBandParameter (const BandRecord& r,
                                                                   bool secondChannel,
                                                                   std::atomic<bool>& stepFreq,
                                                                   std::atomic<bool>& stepGain)
    {
        // The second channel reuses the record with a B suffix on the ID and " (R)" on the name.
        // For example, "LF Gain" becomes "LF Gain (R)".
        const juce::String id = juce::String (r.id) + (secondChannel ? "B" : "");
        const juce::String name = juce::String (r.name) + (secondChannel ? " (R)" : "");

        switch (r.kind)
        {
            case BandKind::frequency:
                // The range lambdas hold stepFreq and stepGain by reference, so those atomics must
                // outlive the parameter.
                return std::make_unique<juce::AudioParameterFloat> (pid (id),
                                                                    name,
                                                                    makeSteppedFrequencyRange (r.table, stepFreq),
                                                                    r.defaultValue,
                                                                    floatAttributes (name, "Hz"));
            case BandKind::gain:
                return std::make_unique<juce::AudioParameterFloat> (pid (id),
                                                                    name,
                                                                    makeSteppedGainRange (stepGain),
                                                                    r.defaultValue,
                                                                    floatAttributes (name, "dB"));
            case BandKind::q:
                // The Q range is linear from 0.37 to 1.30 in 0.001 steps. With no label, valueText
                // formats it through qText by matching the name.
                return makeLinearFloat (id, name, 0.37f, 1.30f, 0.001f, r.defaultValue, {});
            case BandKind::shelf:
                // Shelf breaks out of the switch to the bool built below, so a default of 1.0
                // gives true.
                break;
        }
        return makeBool (id, name, r.defaultValue > 0.5f);
    }

    // Lets the layout add the first channel's Q controls apart from its other band controls.
    bool isQRecord (const BandRecord& r) { return r.kind == BandKind::q; }
} // namespace

float snapFrequency (float hz)
{
    // Precision drops as the frequency rises. For example, 7.456 becomes 7.46, 56.78 becomes 56.8
    // and 1234.4 becomes 1234.
    if (hz < 10.0f)
        return (float) (std::round ((double) hz * 100.0) / 100.0);
    if (hz < 100.0f)
        return (float) (std::round ((double) hz * 10.0) / 10.0);
    return std::round (hz);
}

// The table t must hold 7 positive entries in strictly increasing order. These entries split the
// range into 6 segments of geometric interpolation.
juce::NormalisableRange<float> makeSteppedFrequencyRange (const float* t, std::atomic<bool>& stepEnabled)
{
    auto fromNormalised = [t, &stepEnabled] (float, float, float v) {
        if (std::isnan (v))
            return v; // passed on for the parameter path to replace with the default
        // The table is read only through indexes 0 to 6.
        const double c = 6.0 * juce::jlimit (0.0, 1.0, (double) v);
        // Clamping to 5 maps v = 1 (c = 6) onto the last segment with an exponent of 1, which
        // gives exactly t[6].
        const int i = juce::jlimit (0, 5, (int) std::floor (c));
        // For example, with t[2] = 100, t[3] = 400 and c = 2.5, the result is 100 * 4^0.5 = 200.
        double f = t[i] * std::pow ((double) t[i + 1] / t[i], c - i);

        if (stepEnabled.load (std::memory_order_relaxed))
        {
            int best = 0;
            // Nearness is measured in hertz, not octaves. In the example above, 200 snaps to 100
            // (100 Hz away) rather than to 400 (200 Hz away).
            for (int k = 1; k < 7; ++k)
                if (std::abs (f - t[k]) < std::abs (f - t[best])) // strict: ties keep the lower entry
                    best = k;
            f = t[best];
        }
        return (float) f;
    };

    auto toNormalised = [t] (float, float, float f) {
        if (f <= t[0])
            return 0.0f;
        if (f >= t[6])
            return 1.0f;
        int i = 0;
        // The loop finds the first segment whose upper edge is at or above f.
        while (i < 5 && !(f <= t[i + 1]))
            ++i;
        // This is the inverse of fromNormalised's interpolation. With the example's entries, 200
        // gives (log 2 / log 4 + 2) / 6 = 2.5 / 6.
        return (float) ((std::log ((double) f / t[i]) / std::log ((double) t[i + 1] / t[i]) + i) / 6.0);
    };

    // Rounds any value the range treats as legal to snapFrequency's precision.
    auto snap = [] (float, float, float f) { return snapFrequency (f); };

    // The start and end are the first and last table entries, so unstepped values always stay
    // inside the table's span.
    return juce::NormalisableRange<float> (t[0], t[6], fromNormalised, toNormalised, snap);
}

juce::NormalisableRange<float> makeSteppedGainRange (std::atomic<bool>& stepEnabled)
{
    const float* g = StepTables::gain;

    auto fromNormalised = [g, &stepEnabled] (float, float, float v) {
        if (std::isnan (v))
            return v; // passed on for the parameter path to replace with the default
        // The 11 gain entries form 10 linearly interpolated segments. As with frequency, v = 1
        // lands on the last entry.
        const double c = 10.0 * juce::jlimit (0.0, 1.0, (double) v);
        const int i = juce::jlimit (0, 9, (int) std::floor (c));
        // For example, c = 3.5 gives the midpoint of g[3] and g[4].
        double value = g[i] + (g[i + 1] - g[i]) * (c - i);

        if (stepEnabled.load (std::memory_order_relaxed))
        {
            int best = 0;
            for (int k = 1; k < 11; ++k)
                if (std::abs (value - g[k]) < std::abs (value - g[best]))
                    best = k;
            value = g[best];
        }
        return (float) value;
    };

    auto toNormalised = [g] (float, float, float value) {
        // These ends are fixed at ±12, as is the range below. The mapping only matches
        // fromNormalised when the gain table begins at -12 and ends at 12.
        if (value <= -12.0f)
            return 0.0f;
        if (value >= 12.0f)
            return 1.0f;
        int i = 0;
        while (i < 9 && !(value <= g[i + 1]))
            ++i;
        return (float) (((double) (value - g[i]) / (g[i + 1] - g[i]) + i) / 10.0);
    };

    // No snap function is given here, unlike the frequency range.
    return juce::NormalisableRange<float> (-12.0f, 12.0f, fromNormalised, toNormalised);
}

juce::String qText (float value)
{
    // The value is formatted with four decimals, then trailing zeros and a bare point are dropped.
    // For example, "0.5500" becomes "0.55" and "1.0000" becomes "1".
    juce::String s (value, 4);
    while (s.containsChar ('.') && s.endsWithChar ('0'))
        s = s.dropLastCharacters (1);
    if (s.endsWithChar ('.'))
        s = s.dropLastCharacters (1);
    return s;
}

juce::String percentText (float value)
{
    // Values too small to show at two decimals read as OFF. For example, 0.004 shows OFF and 12.5
    // shows "12.50 %".
    if (value < 0.005f)
        return "OFF";
    return juce::String (value, 2) + " %";
}

juce::String valueText (float value, const juce::String& name, const juce::String& label)
{
    // Q controls are identified by name because their label is empty; both channels' suffixes are
    // checked.
    if (name.endsWith (" Q") || name.endsWith (" Q (R)"))
        return qText (value);

    juce::String s;
    if (label == "Hz")
    {
        // These precision steps match snapFrequency's, so a snapped frequency displays without
        // extra digits.
        if (value < 10.0f)
            s = juce::String (value, 2);
        else if (value < 100.0f)
            s = juce::String (value, 1);
        else
        {
            char buffer[32];
            // %g drops trailing zeros at and above 100 Hz. For example, 3000 shows as "3000" and
            // 1234.5 as "1234.5".
            std::snprintf (buffer, sizeof (buffer), "%g", (double) value);
            s = buffer;
        }
    }
    else
    {
        s = juce::String (value, 2);
    }

    // An empty label adds no trailing space.
    return label.isEmpty() ? s : s + " " + label;
}

float valueFromText (const juce::String& text)
{
    const auto t = text.trim();
    // Matches the OFF that percentText shows, so that text round-trips to 0.
    if (t.equalsIgnoreCase ("off"))
        return 0.0f;

    // The leading number (sign and exponent allowed, independent of the C locale), then an
    // optional kilo prefix on the unit: "1.5k", "1.5 kHz" and "0.05k" are thousands.
    auto p = t.getCharPointer();
    const double v = juce::CharacterFunctions::readDoubleValue (p);
    const auto unit = juce::String (p).trimStart();
    // Only a leading k counts, so "-3 dB" reads -3 and "250 Hz" reads 250, while "2.5 kHz" reads
    // 2500.
    const bool kilo = unit.startsWithChar ('k') || unit.startsWithChar ('K');
    return (float) (kilo ? v * 1000.0 : v);
}

// Parameters are added in the order below, which fixes their order in the layout. The step atomics
// are passed into each band range by reference.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout (std::atomic<bool>& stepFreq,
                                                                           std::atomic<bool>& stepGain)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // Global switches come first. Step Gain and Step Freq default to on, and the Style choice
    // defaults to its first entry, "Style B".
    layout.add (makeBool (ParamID::bypass, "Bypass", false),
                makeBool (ParamID::polarity, "Polarity", false),
                makeBool (ParamID::presetAB, "Preset A/B", false),
                makeBool (ParamID::stepGain, "Step Gain", true),
                makeBool (ParamID::stepFreq, "Step Freq", true),
                makeChoice (ParamID::styleA, "Style", { "Style B", "Style A", "Style BA" }, 0),
                makeBool (ParamID::eqOn, "EQ In", true),
                makeBool (ParamID::fltr, "FLTR", false));

    // The first channel's frequency, gain and shelf controls are added in table order, with its Q
    // controls held back.
    for (const auto& r : bandRecords)
        if (!isQRecord (r))
            layout.add (makeBandParameter (r, false, stepFreq, stepGain));

    // Input Trim, Unity To Clip and Continuous Q are the meta parameters in this group.
    layout.add (makeLinearFloat (ParamID::inputTrim, "Input Trim", -24.0f, 24.0f, 0.01f, 0.0f, "dB", true),
                makeLinearFloat (ParamID::outputTrim, "Output Trim", -24.0f, 24.0f, 0.01f, 0.0f, "dB"),
                makeBool (ParamID::unityGain, "Unity Gain", false),
                makeBool (ParamID::unityToClip, "Unity To Clip", false, true),
                makeBool (ParamID::refCal, "Ref Cal", false),
                makeBool (ParamID::contQ, "Continuous Q", false, true));

    // The first channel's Q controls follow the trims, in table order.
    for (const auto& r : bandRecords)
        if (isQRecord (r))
            layout.add (makeBandParameter (r, false, stepFreq, stepGain));

    // Clipper Mode defaults to index 1, "Practical"; the other choices default to their first
    // entry.
    layout.add (makeChoice (ParamID::clipper, "Clipper Mode", { "OFF", "Practical", "Accurate" }, 1),
                makeLinearFloat (ParamID::clipperDrive, "Clipper Drive", -24.0f, 24.0f, 0.01f, 0.0f, "dB"),
                makeLinearFloat (ParamID::lecfFreq, "LECF", 0.0f, 10.0f, 0.01f, 0.0f, {}),
                makeChoice (ParamID::oversample, "Oversample", { "x1", "x2", "x4" }, 0),
                makeChoice (ParamID::hybridMode, "Hybrid", { "OFF", "Hybrid", "Boost Hybrid" }, 0),
                makePercent (ParamID::drive, "Drive"),
                makePercent (ParamID::analogExpansion, "Analog Expansion"),
                makeBool (ParamID::stereoLink, "Stereo Link", true),
                makeBool (ParamID::msStereoMode, "M/S Stereo Mode", true));

    // The second channel lists all twelve band controls in table order, its Q controls included.
    for (const auto& r : bandRecords)
        layout.add (makeBandParameter (r, true, stepFreq, stepGain));

    // The second channel's EQ In and the Mode choice close the layout.
    layout.add (makeBool (ParamID::eqOnB, "EQ In (R)", true),
                makeChoice (ParamID::mode, "Mode", { "Standard", "Hybrid" }, 0));

    return layout;
}
} // namespace oxlade
