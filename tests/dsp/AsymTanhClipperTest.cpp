/*
 * Tests AsymTanhClipper end to end: loading fit parameters from JSON text, the curve in each mode,
 * per-block gain-reduction publishing, and bit-exact agreement between every compiled clone of the
 * block loop and the one-sample call. Most tests start from the shipped fit document, through the
 * ShippedClipper fixture or by loading it themselves. A load re-applies whichever mode is active,
 * so a later setMode picks which parameter set is live. A double-precision reference curve is the
 * oracle for the curve tests, and Snapshot records all observable state so a failed load can be
 * shown to change nothing.
 */
#include "dsp/AsymTanhClipper.h"
#include "variants/ClipperVariants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace oxlade;

namespace
{
// Reads the whole file in binary mode so CRLF line ends survive for the check in ShippedDocument;
// a file that cannot be opened gives an empty string.
std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    return std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

std::string shippedFit()
{
    // OXLADE_SOURCE_DIR is a build-time macro for the source root, so the tests read the same
    // resource file that the program loads.
    return readFile (std::string (OXLADE_SOURCE_DIR) + "/resources/clipper_fit_asym.json");
}

bool load (AsymTanhClipper& clipper, const std::string& text)
{
    // Passes pointer and length rather than a terminated string, so the loader sees exactly the
    // text's bytes, which matters for the truncated document below.
    return clipper.loadFromJson (text.data(), text.size());
}

/** Reference curve in double precision, in log form: |y| = s |x| exp(-ln(1 + e^(N ln v)) / N)
    with v = min(|x| / R, 30), then limited to R. */
double referenceCurve (double x, double rail, double n, double scale)
{
    // Zero returns zero without evaluating log(0) in the formula below.
    if (x == 0.0)
        return 0.0;
    // The cap at 30 is the same one the exact curve in the knee test uses; above it the knee
    // factor stops changing, so the output rises linearly until the rail limit takes over.
    const double v = std::min (std::fabs (x) / rail, 30.0);
    // Example with rail 1, N 8, scale 1, x 0.5: v^8 = 0.0039, (1.0039)^(-1/8) = 0.99951, so the
    // magnitude is 0.49976.
    const double magnitude = scale * std::fabs (x) * std::exp (-std::log1p (std::exp (n * std::log (v))) / n);
    // The sign is reapplied afterwards, so asymmetry enters only through the exponent and scale
    // the caller passes for that sign.
    return std::copysign (std::min (magnitude, rail), x);
}

/** Everything observable about a clipper, to tell whether a call changed it. */
struct Snapshot
{
    AsymTanhClipper::Mode mode;
    double values[12];
    // Four probe outputs over both signs, the knee and far past the rail reveal a changed curve
    // even when every getter agrees.
    float outputs[4];

    // processSample is called through a const reference, so probing cannot alter the clipper; it
    // only samples the currently live mode.
    explicit Snapshot (const AsymTanhClipper& c)
        : mode (c.getMode())
        , values{ c.getRail(), c.getExponentPos(), c.getExponentNeg(), c.getScalePos(), c.getScaleNeg(), c.getPractical().rail, c.getPractical().exponentPos, c.getPractical().exponentNeg, c.getAccurate().rail, c.getAccurate().exponentPos, c.getAccurate().exponentNeg, 0.0 }
        , outputs{ c.processSample (0.5f), c.processSample (-0.5f), c.processSample (2.0f), c.processSample (-40.0f) }
    {
    }

    bool operator== (const Snapshot& o) const
    {
        // Exact comparison with no tolerance, because a failed load must leave every value bit for
        // bit as it was.
        return mode == o.mode && std::equal (std::begin (values), std::end (values), std::begin (o.values))
               && std::equal (std::begin (outputs), std::end (outputs), std::begin (o.outputs));
    }
};

// Loads the shipped fit before each test; ASSERT in SetUp aborts the test if the file is missing
// or rejected, and the fresh clipper's practical mode stays active.
class ShippedClipper : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (load (clipper, shippedFit())); }
    AsymTanhClipper clipper;
};
} // namespace

//==============================================================================

TEST (AsymTanhClipperLoad, ConstructionDefaults)
{
    // Before any load the clipper is usable: practical mode with rail 1, exponent 8 and scale 1,
    // while the accurate set already holds rail 2.905.
    AsymTanhClipper c;
    EXPECT_EQ (c.getMode(), AsymTanhClipper::Mode::practical);
    EXPECT_EQ (c.getRail(), 1.0);
    EXPECT_EQ (c.getExponentPos(), 8.0);
    EXPECT_EQ (c.getExponentNeg(), 8.0);
    EXPECT_EQ (c.getScalePos(), 1.0);
    EXPECT_EQ (c.getScaleNeg(), 1.0);
    EXPECT_EQ (c.getAccurate().rail, 2.905);
    EXPECT_NEAR (c.processSample (0.5f), referenceCurve (0.5, 1.0, 8.0, 1.0), 1e-6);
}

TEST (AsymTanhClipperLoad, ShippedDocument)
{
    const std::string text = shippedFit();
    AsymTanhClipper c;
    // The mode is set before loading to show the load keeps it.
    c.setMode (AsymTanhClipper::Mode::accurate);
    ASSERT_TRUE (load (c, text));

    // The load re-applies the mode that was active.
    EXPECT_EQ (c.getMode(), AsymTanhClipper::Mode::accurate);
    // Live values come from the accurate set, whose scale is 1; the practical set keeps its own
    // rail and exponent.
    EXPECT_EQ (c.getRail(), 2.905);
    EXPECT_EQ (c.getScalePos(), 1.0);
    EXPECT_EQ (c.getPractical().rail, 1.0);
    EXPECT_EQ (c.getPractical().exponentPos, 2.5239);
    EXPECT_EQ (c.getAccurate().exponentNeg, 2.5239);

    c.setMode (AsymTanhClipper::Mode::practical);
    // The practical scale is 2^(1/N): for N 2.5239, 2^0.39621 = 1.31605, which cancels the knee
    // factor at x equal to the rail so the curve passes through 1.
    EXPECT_NEAR (c.getScalePos(), 1.31605, 5e-6);
    EXPECT_EQ (c.getScalePos(), c.getScaleNeg());

    // Pretty-printed with CRLF line ends and two-space indentation.
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Every LF must follow a CR; the i > 0 guard keeps the lookback inside the string.
        if (text[i] == '\n')
        {
            ASSERT_TRUE (i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
        }
    }
    // Checks both the CRLF break and the two- and four-space indents around the first nested key.
    EXPECT_NE (text.find ("\r\n  \"practical_mode\": {\r\n    \"rail_dBu\""), std::string::npos);
}

TEST (AsymTanhClipperLoad, IntegersAndAsymmetricExponents)
{
    AsymTanhClipper c;
    // Integer literals are accepted as numbers, and each sign takes its own exponent.
    ASSERT_TRUE (load (c, R"({"practical_mode": {"R": 1, "N_pos": 2, "N_neg": 4},
                             "accurate_mode": {"R": 3, "N_pos": 3, "N_neg": 5}})"));
    // Practical scales follow 2^(1/N) per sign: sqrt(2) for N 2 and 2^(1/4) for N 4; the accurate
    // mode uses scale 1 on both sides.
    EXPECT_NEAR (c.processSample (0.5f), referenceCurve (0.5, 1.0, 2.0, std::sqrt (2.0)), 1e-6);
    EXPECT_NEAR (c.processSample (-0.5f), referenceCurve (-0.5, 1.0, 4.0, std::pow (2.0, 0.25)), 1e-6);
    c.setMode (AsymTanhClipper::Mode::accurate);
    EXPECT_NEAR (c.processSample (2.0f), referenceCurve (2.0, 3.0, 3.0, 1.0), 1e-6);
    EXPECT_NEAR (c.processSample (-2.0f), referenceCurve (-2.0, 3.0, 5.0, 1.0), 1e-6);
}

TEST (AsymTanhClipperLoad, FailuresLeaveTheClipperUntouched)
{
    const std::string good = shippedFit();
    std::string missingAccurate = good;
    // The quoted key is 15 characters; renaming it keeps the JSON valid but drops a required
    // section.
    missingAccurate.replace (missingAccurate.find ("\"accurate_mode\""), 15, "\"accurate_mod\"");

    const std::string sections = R"("practical_mode": {"R": 1.0, "N_pos": 2.5, "N_neg": 2.5})";
    // Wraps a given accurate body beside a valid practical section, so each case isolates one
    // defect in the accurate section.
    const auto withAccurate = [&] (const std::string& body) { return "{" + sections + R"(, "accurate_mode": )" + body + "}"; };

    // Cases cover broken structure, trailing text, wrong types (string, bool, null, array), a
    // missing key, a comment, and values out of range; 1e999 overflows a double.
    const std::string badDocuments[] = {
        missingAccurate,
        good.substr (0, good.size() / 2), // truncated
        good + " x",                      // trailing garbage
        "",
        "[1, 2, 3]",
        "{\"practical_mode\": {\"R\": 1.0, \"N_pos\": 2.5, \"N_neg\": 2.5}}",
        withAccurate (R"({"R": "2.905", "N_pos": 2.5, "N_neg": 2.5})"),
        withAccurate (R"({"R": 2.905, "N_pos": true, "N_neg": 2.5})"),
        withAccurate (R"({"R": 2.905, "N_pos": 2.5, "N_neg": null})"),
        withAccurate (R"({"R": 2.905, "N_pos": 2.5})"),
        withAccurate (R"({"R": [2.905], "N_pos": 2.5, "N_neg": 2.5})"),
        withAccurate (R"([2.905, 2.5, 2.5])"),
        withAccurate (R"({"R": 2.905, "N_pos": 2.5, "N_neg": 2.5} // comment)"),
        // Values that would break the curve: zero or negative rail, overflow, exponent below 1.
        withAccurate (R"({"R": 0, "N_pos": 2.5, "N_neg": 2.5})"),
        withAccurate (R"({"R": -2.905, "N_pos": 2.5, "N_neg": 2.5})"),
        withAccurate (R"({"R": 1e999, "N_pos": 2.5, "N_neg": 2.5})"),
        withAccurate (R"({"R": 2.905, "N_pos": 0, "N_neg": 2.5})"),
        withAccurate (R"({"R": 2.905, "N_pos": 2.5, "N_neg": 0.5})"),
    };

    // Start from a state that differs from the defaults, so a partial write would show.
    AsymTanhClipper c;
    // Loading the fit and switching to accurate makes the state differ from the defaults in mode
    // and live parameters.
    ASSERT_TRUE (load (c, good));
    c.setMode (AsymTanhClipper::Mode::accurate);
    const Snapshot before (c);

    for (const auto& doc : badDocuments)
    {
        // Each rejection must both return false and leave the snapshot unchanged.
        EXPECT_FALSE (load (c, doc)) << doc;
        EXPECT_TRUE (Snapshot (c) == before) << doc;
    }
    // A null pointer with a nonzero length is rejected as well.
    EXPECT_FALSE (c.loadFromJson (nullptr, 10));
    EXPECT_TRUE (Snapshot (c) == before);

    // A fresh clipper whose only load fails keeps its construction defaults.
    AsymTanhClipper fresh;
    const Snapshot defaults (fresh);
    // Even the first load failing must not disturb construction defaults.
    EXPECT_FALSE (load (fresh, missingAccurate));
    EXPECT_TRUE (Snapshot (fresh) == defaults);
}

//==============================================================================

TEST_F (ShippedClipper, PracticalFigures)
{
    // The figures fit a reduction of 1 - y/(s·x): 0.6175/(1.31605·0.5) = 0.938, so r is 0.062 and
    // -20 log10(0.938) is 0.55 dB.
    clipper.setMode (AsymTanhClipper::Mode::practical);
    float r = -1.0f;

    // 0.5 -> 0.6175 with a reduction of 0.062 (0.55 dB) against the 2.39 dB make-up.
    EXPECT_NEAR (clipper.processSample (0.5f, r), 0.6175, 5e-5);
    EXPECT_NEAR (r, 0.062, 5e-4);
    EXPECT_NEAR (clipperGainReductionDb (r), 0.55, 5e-3);
    EXPECT_NEAR (clipper.processSample (-0.5f), -0.6175, 5e-5);

    // Full scale passes at full scale; everything above is held at the rail.
    EXPECT_NEAR (clipper.processSample (1.0f), 1.0, 1e-6);
    EXPECT_NEAR (clipper.processSample (-1.0f), -1.0, 1e-6);
    for (float x : { 1.1f, 4.0f, 1000.0f })
    {
        // Above the rail the output is exactly the rail value, not merely close to it.
        EXPECT_EQ (clipper.processSample (x), 1.0f) << x;
        EXPECT_EQ (clipper.processSample (-x), -1.0f) << x;
    }

    // Small signals gain 20 log10(2^(1/2.5239)) = 2.39 dB.
    EXPECT_NEAR (20.0 * std::log10 (clipper.processSample (1e-3f) / 1e-3), 2.39, 5e-3);
}

TEST_F (ShippedClipper, AccurateFigures)
{
    // Accurate mode uses rail 2.905 and scale 1; at x equal to the rail the output is
    // 2.905·2^(-1/2.5239) = 2.2074.
    clipper.setMode (AsymTanhClipper::Mode::accurate);
    float r = 0.0f;
    // At 1.0 the output is 0.97435, a reduction of 0.02565, or 0.23 dB.
    EXPECT_NEAR (clipper.processSample (1.0f, r), 0.97435, 5e-6);
    EXPECT_NEAR (clipperGainReductionDb (r), 0.23, 5e-3);
    EXPECT_NEAR (clipper.processSample (2.905f), 2.2074, 5e-5);
    EXPECT_NEAR (clipper.processSample (10.0f), 2.8557, 5e-5);
    // At 1000, v is capped at 30, so the unclamped value is about 1000/30, well above the rail,
    // and is clamped.
    EXPECT_EQ (clipper.processSample (1000.0f), 2.905f);
    EXPECT_EQ (clipper.processSample (-1000.0f), -2.905f);
}

TEST_F (ShippedClipper, CurveMatchesReferenceAndIsBoundedAndMonotonic)
{
    // Against the double-precision reference: relative 4e-6 allows a few float roundings in the
    // two power functions.
    for (auto mode : { AsymTanhClipper::Mode::practical, AsymTanhClipper::Mode::accurate })
    {
        clipper.setMode (mode);
        // Only the positive-side exponent and scale are read, since ShippedDocument shows the
        // shipped fit has equal scales for both signs.
        const double rail = clipper.getRail(), n = clipper.getExponentPos(), s = clipper.getScalePos();
        float previous = -std::numeric_limits<float>::infinity();
        for (int i = -4000; i <= 4000; ++i)
        {
            // Magnitudes run log-spaced from 1e-4 to 1, a thousand per decade, mirrored for
            // negative i and zero at i 0.
            const float mag = static_cast<float> (std::pow (10.0, std::abs (i) / 1000.0 - 4.0));
            const float x = i < 0 ? -mag : (i == 0 ? 0.0f : mag);
            const float y = clipper.processSample (x);
            const double ref = referenceCurve (x, rail, n, s);
            // The tiny absolute term keeps the tolerance nonzero where the reference is zero.
            ASSERT_NEAR (y, ref, 4e-6 * std::fabs (ref) + 1e-12) << x;
            ASSERT_LE (std::fabs (y), static_cast<float> (rail)) << x;
            // Monotonicity is checked only on the non-negative half, starting from the output at
            // zero.
            if (i > 0)
            {
                ASSERT_GE (y, previous) << x;
            }
            if (i >= 0)
                previous = y;
        }
    }
}

TEST_F (ShippedClipper, BlockPublishesPerSlotPeakReduction)
{
    clipper.setMode (AsymTanhClipper::Mode::practical);
    ClipperGainReduction gr;

    std::vector<float> left = { 0.1f, 0.5f, -0.2f, 1e-7f };
    // These magnitudes produce a reduction too small to register, so slot 1 must stay zero.
    std::vector<float> right = { 0.0f, 1e-6f, -1e-6f, 0.0f }; // too small to count
    float* ch[] = { left.data(), right.data() };
    clipper.process (ch, 2, 4, gr);

    float r05 = 0.0f;
    clipper.processSample (0.5f, r05);
    // The block result must match the one-sample call, and slot 0 must hold the block's largest
    // reduction, which comes from the 0.5 sample.
    EXPECT_EQ (left[1], clipper.processSample (0.5f));
    EXPECT_EQ (gr.slots[0].load(), r05); // the block's largest
    EXPECT_EQ (gr.slots[1].load(), 0.0f);

    // Maximum-accumulate: a lighter block does not lower the published value.
    std::vector<float> light = { 0.05f };
    float* mono[] = { light.data() };
    // Slots accumulate by maximum, so the lighter block leaves the earlier value in place.
    clipper.process (mono, 1, 1, gr);
    EXPECT_EQ (gr.slots[0].load(), r05);

    // Reading takes the larger slot and clears both.
    gr.slots[1].store (0.9f);
    // takeLargest returns the larger slot and clears both.
    EXPECT_EQ (gr.takeLargest(), 0.9f);
    EXPECT_EQ (gr.slots[0].load(), 0.0f);
    EXPECT_EQ (gr.slots[1].load(), 0.0f);
    // Tiny reductions convert to exactly 0 dB, and a full reduction of 1 converts to 120 dB.
    EXPECT_EQ (clipperGainReductionDb (1e-5), 0.0);
    EXPECT_NEAR (clipperGainReductionDb (1.0), 120.0, 1e-9);
}

TEST_F (ShippedClipper, NonFiniteInput)
{
    for (auto mode : { AsymTanhClipper::Mode::practical, AsymTanhClipper::Mode::accurate })
    {
        clipper.setMode (mode);
        const float rail = static_cast<float> (clipper.getRail());
        float r = -1.0f;
        // NaN maps to silence with no reported reduction, and infinities map to the signed rail.
        EXPECT_EQ (clipper.processSample (std::numeric_limits<float>::quiet_NaN(), r), 0.0f);
        EXPECT_EQ (r, 0.0f);
        EXPECT_EQ (clipper.processSample (std::numeric_limits<float>::infinity()), rail);
        EXPECT_EQ (clipper.processSample (-std::numeric_limits<float>::infinity()), -rail);

        ClipperGainReduction gr;
        std::vector<float> x = { std::numeric_limits<float>::quiet_NaN(), 0.3f };
        float* ch[] = { x.data() };
        // In the block path NaN is zeroed in place and the published slot stays finite.
        clipper.process (ch, 1, 2, gr);
        EXPECT_EQ (x[0], 0.0f);
        EXPECT_EQ (x[1], clipper.processSample (0.3f));
        EXPECT_TRUE (std::isfinite (gr.slots[0].load()));
    }
}

TEST (AsymTanhClipperChoice, ChoiceIndexSelectsModeOrBypass)
{
    AsymTanhClipper c;
    ASSERT_TRUE (load (c, shippedFit()));
    // Index 2 selects accurate mode and returns false; 0 and negative indices return true and keep
    // the mode.
    EXPECT_FALSE (c.applyChoice (2));
    EXPECT_EQ (c.getMode(), AsymTanhClipper::Mode::accurate);
    EXPECT_TRUE (c.applyChoice (0)); // "OFF": bypass, mode kept
    EXPECT_EQ (c.getMode(), AsymTanhClipper::Mode::accurate);
    EXPECT_TRUE (c.applyChoice (-1));
    EXPECT_EQ (c.getMode(), AsymTanhClipper::Mode::accurate);
    // Index 1 switches to practical mode, and the live rail follows the mode.
    EXPECT_FALSE (c.applyChoice (1));
    EXPECT_EQ (c.getMode(), AsymTanhClipper::Mode::practical);
    EXPECT_EQ (c.getRail(), 1.0);
}

TEST (AsymTanhClipperCurve, FastEvaluationIsWithinAFewFloatRoundingsOfTheExactCurve)
{
    // The knee is computed without pow (log2 and 2^x of our own). Against the curve in double
    // precision with the C library's log1p and exp (written so that large exponents cannot
    // overflow: (1 + v^N)^(1/N) = max(v, 1) (1 + min(v, 1/v)^N)^(1/N)), over two million inputs
    // from 1e-6 to 1e3 of both signs and exponents from 1 to 1000, the largest relative error
    // stays below 5e-7: a few roundings of single precision (6e-8 each).
    auto exact = [] (double x, double rail, double n, double scale) {
        // The exact curve is written in log form: ln knee = max(ln v, 0) + log1p(e^(-N|ln v|))/N,
        // which cannot overflow even for N 1000.
        const double v = std::min (std::fabs (x) / rail, 30.0);
        const double lnV = std::log (v);
        const double lnKnee = std::max (lnV, 0.0) + std::log1p (std::exp (-n * std::fabs (lnV))) / n;
        return std::copysign (std::min (scale * std::fabs (x) * std::exp (-lnKnee), rail), x);
    };
    double worst = 0.0;
    for (double n : { 1.0, 2.5239, 4.0, 8.0, 20.0, 200.0, 1000.0 })
        for (double rail : { 1.0, 2.905 })
        {
            // std::to_string writes six decimals, which reproduces each listed exponent and rail
            // exactly.
            const std::string doc = "{\"practical_mode\":{\"R\":" + std::to_string (rail) + ",\"N_pos\":" + std::to_string (n) + ",\"N_neg\":" + std::to_string (n) + "},\"accurate_mode\":{\"R\":" + std::to_string (rail) + ",\"N_pos\":" + std::to_string (n) + ",\"N_neg\":" + std::to_string (n) + "}}";
            AsymTanhClipper c;
            ASSERT_TRUE (load (c, doc));
            for (auto mode : { AsymTanhClipper::Mode::practical, AsymTanhClipper::Mode::accurate })
            {
                c.setMode (mode);
                for (int i = 0; i < 150000; ++i)
                {
                    // 150000 log-spaced magnitudes from 1e-6 to just below 1e3, with alternating
                    // signs.
                    const float x = static_cast<float> (std::pow (10.0, -6.0 + 9.0 * i / 150000.0)) * (i % 2 == 0 ? 1.0f : -1.0f);
                    // The scale is chosen per sign, matching the clipper's own choice.
                    const double y = exact (x, c.getRail(), n, x > 0 ? c.getScalePos() : c.getScaleNeg());
                    const double error = std::fabs (c.processSample (x) - y) / std::fabs (y);
                    worst = std::max (worst, error);
                    ASSERT_LT (error, 5e-7) << "x " << x << ", N " << n << ", R " << rail;
                }
            }
        }
    // RecordProperty stores the worst error in the test's XML report; printf also shows it on the
    // console.
    RecordProperty ("worstRelativeError", std::to_string (worst));
    std::printf ("[ clipper ] largest relative error against the exact curve: %.3g\n", worst);
}

TEST_F (ShippedClipper, BlockLoopIsTheSampleCurveToTheBit)
{
    // The block loop may run on wider vectors than the one-sample call (a build per instruction
    // set, picked at load time); every sample must still come out exactly as the curve gives it,
    // across both modes, both signs, the knee, the rail, beyond it and non-finite values.
    for (auto mode : { AsymTanhClipper::Mode::practical, AsymTanhClipper::Mode::accurate })
    {
        clipper.setMode (mode);
        std::vector<float> left, right;
        for (int i = -3000; i <= 3000; ++i)
        {
            // Left spans ±6.3 in steps of 0.0021; the cubic right channel reaches about ±92.5,
            // well past both rails.
            const float x = static_cast<float> (i) * 0.0021f;
            left.push_back (x);
            right.push_back (x * x * x * 0.37f);
        }
        // NaN, infinity, a tiny value and a large negative value are appended so the block path
        // sees each special case.
        left.push_back (std::numeric_limits<float>::quiet_NaN());
        right.push_back (std::numeric_limits<float>::infinity());
        left.push_back (1e-30f);
        right.push_back (-5000.0f);
        // process overwrites the buffers in place, so the inputs are kept for the comparison.
        const std::vector<float> inLeft = left, inRight = right;

        float* ch[] = { left.data(), right.data() };
        ClipperGainReduction gr;
        clipper.process (ch, 2, static_cast<int> (left.size()), gr);
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            const float a = clipper.processSample (inLeft[i]);
            const float b = clipper.processSample (inRight[i]);
            // memcmp compares bits, so signed zeros and any NaN output must match exactly, not
            // just compare equal.
            ASSERT_EQ (std::memcmp (&left[i], &a, sizeof (float)), 0) << inLeft[i];
            ASSERT_EQ (std::memcmp (&right[i], &b, sizeof (float)), 0) << inRight[i];
        }
    }
}

//==============================================================================
// Every clone of the block loop, not only the one the loader picked for this processor.

namespace
{
struct CloneCase
{
    const char* name;
    // A clone takes the fit document text, a mode index, the channels, a sample count and a
    // reduction array.
    clipper_variants::ClipBlock clip;
    // A run-time check whether this processor can execute the clone.
    bool (*runsHere)();
};

// GoogleTest calls this to print the parameter as its name instead of raw bytes.
void PrintTo (const CloneCase& c, std::ostream* os)
{
    *os << c.name;
}

class AsymTanhClipperClone : public ::testing::TestWithParam<CloneCase>
{
};

#if OXLADE_CLIPPER_VARIANTS
// The x86-64-v4 clone runs only when the processor reports support for that level.
const CloneCase cloneCases[] = {
    { "baseline", clipper_variants::clipBlockBaseline, [] { return true; } },
    { "x86_64_v4", clipper_variants::clipBlockX86_64_v4, [] { return (bool) __builtin_cpu_supports ("x86-64-v4"); } },
};
#else
// Without variant builds, one case with a null function makes the test skip.
const CloneCase cloneCases[] = { { "none", nullptr, [] { return false; } } };
#endif
} // namespace

TEST_P (AsymTanhClipperClone, BlockLoopIsTheSampleCurveToTheBit)
{
    // The same inputs as above through one clone's block loop, in both modes: every sample as the
    // one-sample curve gives it, and each slot's reduction the largest of its samples'.
    const CloneCase& clone = GetParam();
    if (clone.clip == nullptr)
        GTEST_SKIP() << "the block loop is cloned only in GCC builds for x86-64 Linux";
    if (!clone.runsHere())
        GTEST_SKIP() << "this processor cannot run the " << clone.name << " clone";

    AsymTanhClipper reference;
    ASSERT_TRUE (load (reference, shippedFit()));
    for (int mode : { 0, 1 })
    {
        reference.setMode (mode == 0 ? AsymTanhClipper::Mode::practical : AsymTanhClipper::Mode::accurate);
        std::vector<float> left, right;
        for (int i = -3000; i <= 3000; ++i)
        {
            const float x = static_cast<float> (i) * 0.0021f;
            left.push_back (x);
            right.push_back (x * x * x * 0.37f);
        }
        left.push_back (std::numeric_limits<float>::quiet_NaN());
        right.push_back (std::numeric_limits<float>::infinity());
        left.push_back (1e-30f);
        right.push_back (-5000.0f);
        const std::vector<float> inLeft = left, inRight = right;

        float* ch[] = { left.data(), right.data() };
        // Starting the slots at -1 makes an unwritten slot fail the comparison.
        float reduction[2] = { -1.0f, -1.0f };
        // The clone loads the fit itself from the text and the mode index, so it is checked
        // independently of the reference clipper.
        ASSERT_TRUE (clone.clip (shippedFit(), mode, ch, 2, static_cast<int> (left.size()), reduction));
        float largest[2] = { 0.0f, 0.0f };
        for (std::size_t i = 0; i < left.size(); ++i)
        {
            float ra = 0.0f, rb = 0.0f;
            const float a = reference.processSample (inLeft[i], ra);
            const float b = reference.processSample (inRight[i], rb);
            // The expected slot value is each channel's largest reduction from the one-sample
            // calls, starting at zero.
            largest[0] = std::max (largest[0], ra);
            largest[1] = std::max (largest[1], rb);
            ASSERT_EQ (std::memcmp (&left[i], &a, sizeof (float)), 0) << "mode " << mode << ", " << inLeft[i];
            ASSERT_EQ (std::memcmp (&right[i], &b, sizeof (float)), 0) << "mode " << mode << ", " << inRight[i];
        }
        EXPECT_EQ (reduction[0], largest[0]) << "mode " << mode;
        EXPECT_EQ (reduction[1], largest[1]) << "mode " << mode;
    }
}

// The name generator uses each case's name as the test-name suffix.
INSTANTIATE_TEST_SUITE_P (Clones, AsymTanhClipperClone, ::testing::ValuesIn (cloneCases), [] (const auto& info) { return std::string (info.param.name); });
