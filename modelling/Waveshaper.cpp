/*
 * Loads waveshaper residual tables from JSON text and adds a drive-scaled residual to audio
 * samples. The single-table loader parses into a local table, checks it, and marks an evenly
 * spaced axis with a nonzero inverseStep. Only after that does it replace the caller's table. The
 * pair loader fills one slot and then recomputes whether both tables share one evenly spaced axis.
 * shapeStandardChannel uses that flag to pick a shared-axis look-up: AVX-512, AVX2 or a portable
 * loop, each giving the same results sample by sample. Otherwise it interpolates each table
 * separately. Processor support is read once, during static initialisation, and only read after
 * that.
 */
#include "modelling/Waveshaper.h"

#include "modelling/JsonNumbers.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
// Set only for GCC or Clang on x86-64, because the vector paths rely on __builtin_cpu_supports and
// per-function target attributes.
#define OXLADE_WAVESHAPER_X86 1
#include <immintrin.h>
#else
// Without it, only the portable loops are compiled, and canRunStandardStagePath reports the AVX
// paths as unavailable.
#define OXLADE_WAVESHAPER_X86 0
#endif

namespace oxlade
{
namespace
{
    /** Reads member `key` of `doc` as a flat list of numbers; false when absent or not an array
        of numbers. */
    bool readNumberArray (const nlohmann::json& doc, const char* key, std::vector<double>& out)
    {
        const auto it = doc.find (key);
        if (it == doc.end() || !it->is_array())
            return false;
        // Whether the array's contents are accepted is left to flattenNumbers.
        return flattenNumbers<double> (*it, out);
    }

    /** Parses and validates a table document into `out`; may throw nlohmann or allocation
        exceptions, which the public loader catches. */
    bool parseTable (const char* data, std::size_t size, WaveshaperTable& out)
    {
        // A null pointer is refused before any copy, whatever size says.
        if (data == nullptr)
            return false;

        // Copying exactly size bytes means the input needs no terminating zero.
        const std::string text (data, size);
        // Exceptions stay on and comments are not allowed, so malformed JSON throws, and the
        // public loader turns that into false.
        const auto doc = nlohmann::json::parse (text, nullptr, true, false);

        // A missing format reads as an empty string and fails the comparison; a format that is
        // present but not a string throws a type error, which is also caught.
        if (!doc.is_object() || doc.value ("format", std::string()) != waveshaperTableFormat)
            return false;

        if (!readNumberArray (doc, "x_axis", out.xAxis) || !readNumberArray (doc, "residual", out.residual))
            return false;

        // Two points are needed for one segment, and each axis point needs exactly one residual.
        if (out.xAxis.size() < 2 || out.residual.size() != out.xAxis.size())
            return false;

        // The lookup's binary search needs an ordered axis; a descending or shuffled one
        // would silently shape with the wrong residuals, so it is refused here.
        if (!std::is_sorted (out.xAxis.begin(), out.xAxis.end()))
            return false;

        // The range is the larger magnitude of the two ends, e.g. an axis from -2 to 1.5 gives 2;
        // an axis such as [0, 0] gives 0 and is refused.
        out.range = std::max (std::fabs (out.xAxis.back()), std::fabs (out.xAxis.front()));
        return out.range > 0.0;
    }
} // namespace

// Failure of any kind, thrown or returned, leaves table exactly as it was, because the caller's
// table is assigned only at the end.
bool loadWaveshaperTable (const char* data, std::size_t size, WaveshaperTable& table) noexcept
{
    try
    {
        WaveshaperTable loaded;
        if (!parseTable (data, size, loaded))
            return false;
        // An evenly spaced axis (the shipped tables) lets the lookup compute its segment instead
        // of searching for it.
        const std::size_t n = loaded.xAxis.size();
        // For example, the axis 0, 0.5, 1 gives step (1 - 0) / 2 = 0.5.
        const double step = (loaded.xAxis.back() - loaded.xAxis.front()) / static_cast<double> (n - 1);
        // Equal end points give a step of 0, which can never be even; that keeps the division in
        // the next lines well defined.
        bool even = step > 0.0;
        // Each point must lie within 1e-9 of a step from front + k * step; one point that is off
        // marks the whole axis as uneven.
        for (std::size_t k = 0; even && k < n; ++k)
            even = std::fabs (loaded.xAxis[k] - (loaded.xAxis.front() + step * static_cast<double> (k))) <= 1e-9 * step;
        // An inverseStep of 0 marks an uneven axis; the pair flag and the shared look-up rely on
        // it being positive only for even axes.
        loaded.inverseStep = even ? 1.0 / step : 0.0;

        table = std::move (loaded);
        return true;
    }
    catch (...)
    {
        return false;
    }
}

// Only channel 0 or 1 is accepted, and the other slot is left alone.
bool loadWaveshaperTable (WaveshaperTablePair& pair, const char* data, std::size_t size, int channel) noexcept
{
    if (channel < 0 || channel > 1)
        return false;
    // When the load fails the slot is unchanged, so the flag set by an earlier call still
    // describes the pair.
    if (!loadWaveshaperTable (data, size, pair.tables[static_cast<std::size_t> (channel)]))
        return false;
    const auto& l = pair.tables[0];
    const auto& r = pair.tables[1];
    // The flag is recomputed after every load, so the order the two tables are loaded in does not
    // matter. Equal axes give equal inverseSteps, so the right table is even whenever the left one
    // is.
    pair.sameEvenAxis = l.isLoaded() && r.isLoaded() && l.inverseStep > 0.0 && l.xAxis == r.xAxis;
    return true;
}

namespace
{
    /** A pair of tables on one evenly spaced axis, as lookupResidual reads them when
        sharesAxis() holds, with what does not change from sample to sample taken out. */
    struct SharedAxisTables
    {
        // Raw pointers into the pair's vectors; a SharedAxisTables must not be kept across a
        // reload of either table.
        const double* axis;
        const double* left;
        const double* right;
        std::size_t n;
        double front, back, inverseStep;

        // Both residual tables are read on the left table's axis, which is valid only while the
        // pair shares one axis.
        explicit SharedAxisTables (const WaveshaperTablePair& tables) noexcept
            : axis (tables.tables[0].xAxis.data())
            , left (tables.tables[0].residual.data())
            , right (tables.tables[1].residual.data())
            , n (tables.tables[0].xAxis.size())
            , front (tables.tables[0].xAxis.front())
            , back (tables.tables[0].xAxis.back())
            , inverseStep (tables.tables[0].inverseStep)
        {
        }

        /** Both residuals at a finite x: lookupResidual's shared-axis look-up, the same operations
            in the same order. */
        void lookUp (double x, double& dL, double& dR) const noexcept
        {
            // The caller passes only finite x; values outside the axis hold the end residuals.
            if (x <= front)
            {
                dL = left[0], dR = right[0];
                return;
            }
            if (x >= back)
            {
                dL = left[n - 1], dR = right[n - 1];
                return;
            }
            // The guess is floor((x - front) * inverseStep), capped at the last segment n - 2. For
            // example, front 0, step 0.5 and x = 0.7 give 1.4, so segment 1, [0.5, 1.0]. The two
            // loops below correct a guess that rounding has put one segment off.
            std::size_t i = std::min (static_cast<std::size_t> ((x - front) * inverseStep), n - 2);
            while (i + 1 < n - 1 && axis[i + 1] <= x)
                ++i;
            while (i > 0 && axis[i] > x)
                --i;
            const std::size_t j = i + 1;
            const double span = axis[j] - axis[i];
            // A segment whose ends coincide takes its lower point's residual instead of dividing
            // by zero.
            if (std::fabs (span) < 1e-30)
            {
                dL = left[i], dR = right[i];
                return;
            }
            // Continuing the example, x = 0.7 in [0.5, 1.0] gives t = 0.4, so the residual is
            // left[1] + 0.4 * (left[2] - left[1]).
            const double t = (x - axis[i]) / span;
            const double a = left[i] + t * (left[j] - left[i]);
            const double b = right[i] + t * (right[j] - right[i]);
            // An interpolation that overflows to infinity or NaN counts as no residual.
            dL = std::isfinite (a) ? a : 0.0;
            dR = std::isfinite (b) ? b : 0.0;
        }
    };

    /** lookupResidual's blend of the two channels' residuals. */
    inline double blendResiduals (double dL, double dR, bool rightChannel, double expansion) noexcept
    {
        // Expansion 0 gives the mean and 1 gives the channel's own residual. For example, dL 0.2,
        // dR 0.4, left channel and expansion 0.5 give 0.3 + (0.2 - 0.3) * 0.5 = 0.25.
        const double mean = (dL + dR) * 0.5;
        const double own = rightChannel ? dR : dL;
        const double value = mean + (own - mean) * expansion;
        return std::isfinite (value) ? value : 0.0;
    }

    /** samples[i] += residual (u[i]) * drive[i], written only where that is not 0. */
    template <typename Residual>
    inline void addResiduals (float* samples, const double* u, int numSamples, const double* drive, Residual&& residual) noexcept
    {
        // With u null, each sample is its own look-up input; the sum is formed in double and
        // rounded to float once.
        for (int i = 0; i < numSamples; ++i)
        {
            const double x = u != nullptr ? u[i] : static_cast<double> (samples[i]);
            const double wet = residual (x, i) * drive[i];
            // A wet value of exactly 0 leaves the sample's bits untouched. A NaN wet compares
            // unequal and is written; the vector paths reproduce both cases with their changed
            // masks.
            if (wet != 0.0)
                samples[i] = static_cast<float> (static_cast<double> (samples[i]) + wet);
        }
    }

    // Also runs the last few samples that the vector loops leave over.
    void shapeSharedPortable (const SharedAxisTables& shared, float* samples, const double* u, int numSamples, bool rightChannel, const double* drive, const double* expansion) noexcept
    {
        addResiduals (samples, u, numSamples, drive, [&] (double x, int i) noexcept {
            // A NaN or infinite input never reaches the look-up.
            if (!std::isfinite (x))
                return 0.0;
            double dL, dR;
            shared.lookUp (x, dL, dR);
            return blendResiduals (dL, dR, rightChannel, expansion[i]);
        });
    }

#if OXLADE_WAVESHAPER_X86
    // The AVX-512 check covers the same F, DQ and VL extensions that the target attribute below
    // enables. __builtin_cpu_init is needed because this runs from a static initialiser.
    bool processorRuns (StandardStagePath path) noexcept
    {
        __builtin_cpu_init();
        if (path == StandardStagePath::avx2)
            return __builtin_cpu_supports ("avx2");
        return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq") && __builtin_cpu_supports ("avx512vl");
    }

    // Decided when the library loads, so the audio thread only reads them.
    const bool avx512Available = processorRuns (StandardStagePath::avx512);
    const bool avx2Available = processorRuns (StandardStagePath::avx2);

// Lets these functions use AVX-512 in a file built without those flags; they may run only when
// avx512Available is true.
#define OXLADE_AVX512_TARGET __attribute__ ((target ("avx512f,avx512dq,avx512vl")))

    // An ordered compare of |v| with DBL_MAX clears the lanes that are NaN or infinite.
    OXLADE_AVX512_TARGET inline __mmask8 finiteLanes (__m512d v) noexcept
    {
        return _mm512_cmp_pd_mask (_mm512_abs_pd (v), _mm512_set1_pd (DBL_MAX), _CMP_LE_OQ);
    }

    /** One table's residual in every inside lane (the per-table part of SharedAxisTables::lookUp),
        with the held ends in the lanes below and above the axis. */
    OXLADE_AVX512_TARGET inline __m512d tableResidual (const double* table, __m512i index, __m512i next, __m512d position, __mmask8 inside, __mmask8 flat, __mmask8 below, __mmask8 above, double first, double last) noexcept
    {
        // Gathering only in inside lanes, with zero elsewhere, keeps lanes below, above or
        // non-finite from reading the table; a scale of 8 is sizeof (double).
        const __m512d r0 = _mm512_mask_i64gather_pd (_mm512_setzero_pd(), inside, index, table, 8);
        const __m512d r1 = _mm512_mask_i64gather_pd (_mm512_setzero_pd(), inside, next, table, 8);
        // Multiply then add, in the scalar order, so the result matches the scalar interpolation
        // bit for bit.
        __m512d r = _mm512_add_pd (r0, _mm512_mul_pd (position, _mm512_sub_pd (r1, r0)));
        // The order of these overrides follows the scalar branches: non-finite becomes 0, then
        // flat takes the lower residual, then the held ends win.
        r = _mm512_maskz_mov_pd (finiteLanes (r), r);
        r = _mm512_mask_mov_pd (r, flat, r0);
        r = _mm512_mask_mov_pd (r, below, _mm512_set1_pd (first));
        return _mm512_mask_mov_pd (r, above, _mm512_set1_pd (last));
    }

    /** The shared-axis stage eight samples at a time: shapeSharedPortable lane by lane, every
        branch a mask, the same IEEE operations in the same order (this file is compiled without
        contraction into fused multiply-adds). The segment search steps each lane as the scalar
        loops do, so every lane ends on the same segment. */
    template <bool hasInput>
    OXLADE_AVX512_TARGET void shapeSharedAvx512 (const SharedAxisTables& t, float* samples, const double* u, int numSamples, bool rightChannel, const double* drive, const double* expansion) noexcept
    {
        const __m512d front = _mm512_set1_pd (t.front), back = _mm512_set1_pd (t.back), inverseStep = _mm512_set1_pd (t.inverseStep);
        const __m512d zero = _mm512_setzero_pd(), half = _mm512_set1_pd (0.5), tiny = _mm512_set1_pd (1e-30);
        const __m512i one = _mm512_set1_epi64 (1), noIndex = _mm512_setzero_si512();
        // These correspond to the scalar bounds n - 2 (the last segment) and n - 1 (the last
        // point).
        const __m512i lastSegment = _mm512_set1_epi64 (static_cast<long long> (t.n - 2));
        const __m512i lastPoint = _mm512_set1_epi64 (static_cast<long long> (t.n - 1));
        // (The zero-masking forms with every lane set: the plain ones trip GCC 12's
        // uninitialised-value warning inside their own header.)
        const __mmask8 everyLane = 0xff;

        int i = 0;
        for (; i + 8 <= numSamples; i += 8)
        {
            // Widening float to double is exact, so dry equals the scalar static_cast<double>.
            const __m512d dry = _mm512_maskz_cvtps_pd (everyLane, _mm256_loadu_ps (samples + i));
            const __m512d x = hasInput ? _mm512_loadu_pd (u + i) : dry;
            const __mmask8 finite = finiteLanes (x);
            // Below is tested before above, so the masks split the finite lanes in the same order
            // as the scalar ifs.
            const __mmask8 below = finite & _mm512_cmp_pd_mask (x, front, _CMP_LE_OQ);
            const __mmask8 above = finite & ~below & _mm512_cmp_pd_mask (x, back, _CMP_GE_OQ);
            const __mmask8 inside = finite & ~below & ~above;

            // The segment: the computed guess, then up while the next point is at or below x,
            // then down while the point is above x.
            const __m512d guess = _mm512_maskz_mul_pd (inside, _mm512_maskz_sub_pd (inside, x, front), inverseStep);
            // Truncating a non-negative guess to unsigned and taking the minimum with n - 2
            // matches the scalar static_cast and std::min; lanes that are not inside get index 0.
            __m512i index = _mm512_maskz_min_epu64 (everyLane, _mm512_maskz_cvttpd_epu64 (inside, guess), lastSegment);
            __m512d upper;
            // Once a lane stops stepping up, its condition stays false, so each lane takes exactly
            // the steps of the scalar while loop.
            for (;;)
            {
                const __m512i next = _mm512_add_epi64 (index, one);
                upper = _mm512_mask_i64gather_pd (zero, inside, next, t.axis, 8);
                const __mmask8 up = inside & _mm512_cmplt_epu64_mask (next, lastPoint) & _mm512_cmp_pd_mask (upper, x, _CMP_LE_OQ);
                if (up == 0)
                    break;
                index = _mm512_mask_add_epi64 (index, up, index, one);
            }
            // upper is kept equal to axis[index + 1] by copying lower into it on each downward
            // step, which avoids a second gather.
            __m512d lower;
            for (;;)
            {
                lower = _mm512_mask_i64gather_pd (zero, inside, index, t.axis, 8);
                const __mmask8 down = inside & _mm512_cmpneq_epu64_mask (index, noIndex) & _mm512_cmp_pd_mask (lower, x, _CMP_GT_OQ);
                if (down == 0)
                    break;
                upper = _mm512_mask_mov_pd (upper, down, lower);
                index = _mm512_mask_sub_epi64 (index, down, index, one);
            }

            const __m512i next = _mm512_add_epi64 (index, one);
            const __m512d span = _mm512_sub_pd (upper, lower);
            // Dividing only in sloped lanes leaves position 0 in flat and outside lanes.
            const __mmask8 flat = inside & _mm512_cmp_pd_mask (_mm512_abs_pd (span), tiny, _CMP_LT_OQ);
            const __mmask8 sloped = inside & ~flat;
            const __m512d position = _mm512_maskz_div_pd (sloped, _mm512_sub_pd (x, lower), span);

            const __m512d dL = tableResidual (t.left, index, next, position, inside, flat, below, above, t.left[0], t.left[t.n - 1]);
            const __m512d dR = tableResidual (t.right, index, next, position, inside, flat, below, above, t.right[0], t.right[t.n - 1]);

            const __m512d mean = _mm512_mul_pd (_mm512_add_pd (dL, dR), half);
            const __m512d own = rightChannel ? dR : dL;
            __m512d value = _mm512_add_pd (mean, _mm512_mul_pd (_mm512_sub_pd (own, mean), _mm512_loadu_pd (expansion + i)));
            // Keeps value only where both the input and the blend are finite, matching the two
            // scalar returns of 0.
            value = _mm512_maskz_mov_pd (finite & finiteLanes (value), value);

            const __m512d wet = _mm512_mul_pd (value, _mm512_loadu_pd (drive + i));
            // An unordered not-equal compare is true for NaN, like wet != 0.0, so the store writes
            // exactly the samples the scalar loop would.
            const __mmask8 changed = _mm512_cmp_pd_mask (wet, zero, _CMP_NEQ_UQ);
            _mm256_mask_storeu_ps (samples + i, changed, _mm512_maskz_cvtpd_ps (everyLane, _mm512_add_pd (dry, wet)));
        }
        // Fewer than eight samples remain; u stays null when there is no separate input.
        shapeSharedPortable (t, samples + i, hasInput ? u + i : nullptr, numSamples - i, rightChannel, drive + i, expansion + i);
    }
#undef OXLADE_AVX512_TARGET

#define OXLADE_AVX2_TARGET __attribute__ ((target ("avx2")))

    /** All-ones lanes where |v| is finite. */
    OXLADE_AVX2_TARGET inline __m256d finiteLanes4 (__m256d v) noexcept
    {
        // Clearing the sign bit gives |v| without a branch.
        const __m256d magnitude = _mm256_andnot_pd (_mm256_set1_pd (-0.0), v);
        return _mm256_cmp_pd (magnitude, _mm256_set1_pd (DBL_MAX), _CMP_LE_OQ);
    }

    /** tableResidual four lanes at a time (lane masks are all ones or all zeros). */
    OXLADE_AVX2_TARGET inline __m256d tableResidual4 (const double* table, __m256i index, __m256i next, __m256d position, __m256d inside, __m256d flat, __m256d below, __m256d above, double first, double last) noexcept
    {
        // The AVX2 gather takes base, index and mask in a different order from the AVX-512 one.
        const __m256d r0 = _mm256_mask_i64gather_pd (_mm256_setzero_pd(), table, index, inside, 8);
        const __m256d r1 = _mm256_mask_i64gather_pd (_mm256_setzero_pd(), table, next, inside, 8);
        __m256d r = _mm256_add_pd (r0, _mm256_mul_pd (position, _mm256_sub_pd (r1, r0)));
        r = _mm256_and_pd (r, finiteLanes4 (r));
        // blendv selects on each lane's sign bit, which is why every mask here must be all ones or
        // all zeros.
        r = _mm256_blendv_pd (r, r0, flat);
        r = _mm256_blendv_pd (r, _mm256_set1_pd (first), below);
        return _mm256_blendv_pd (r, _mm256_set1_pd (last), above);
    }

    /** shapeSharedAvx512 four samples at a time with AVX2. The segment index is converted from
        the guess through 32 bits, so the caller keeps this path to tables of fewer than 2^31
        points; the guess is limited to the last segment before the conversion, which is the
        same as limiting the index after it. Lanes outside the axis compute on 0 so no lane
        does arithmetic on an infinity. */
    template <bool hasInput>
    OXLADE_AVX2_TARGET void shapeSharedAvx2 (const SharedAxisTables& t, float* samples, const double* u, int numSamples, bool rightChannel, const double* drive, const double* expansion) noexcept
    {
        const __m256d front = _mm256_set1_pd (t.front), back = _mm256_set1_pd (t.back), inverseStep = _mm256_set1_pd (t.inverseStep);
        const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd (1.0), half = _mm256_set1_pd (0.5), tiny = _mm256_set1_pd (1e-30);
        // Held as a double, so the cap applies before the 32-bit conversion.
        const __m256d lastSegmentValue = _mm256_set1_pd (static_cast<double> (t.n - 2));
        const __m256i lastPoint = _mm256_set1_epi64x (static_cast<long long> (t.n - 1));
        const __m256i noIndex = _mm256_setzero_si256(), unit = _mm256_set1_epi64x (1);

        int i = 0;
        for (; i + 4 <= numSamples; i += 4)
        {
            const __m256d dry = _mm256_cvtps_pd (_mm_loadu_ps (samples + i));
            const __m256d x = hasInput ? _mm256_loadu_pd (u + i) : dry;
            const __m256d finite = finiteLanes4 (x);
            const __m256d below = _mm256_and_pd (finite, _mm256_cmp_pd (x, front, _CMP_LE_OQ));
            const __m256d above = _mm256_andnot_pd (below, _mm256_and_pd (finite, _mm256_cmp_pd (x, back, _CMP_GE_OQ)));
            const __m256d inside = _mm256_andnot_pd (_mm256_or_pd (below, above), finite);
            const __m256i insideBits = _mm256_castpd_si256 (inside);
            const __m256d xInside = _mm256_and_pd (x, inside);

            // Masking again turns the outside lanes' -front into 0, so their guess and index are
            // 0.
            const __m256d guess = _mm256_mul_pd (_mm256_and_pd (_mm256_sub_pd (xInside, front), inside), inverseStep);
            // Truncation to int32, then sign extension to 64 bits, is valid because the guess is
            // at most n - 2, below 2^31.
            __m256i index = _mm256_cvtepi32_epi64 (_mm256_cvttpd_epi32 (_mm256_min_pd (guess, lastSegmentValue)));
            __m256d upper;
            for (;;)
            {
                const __m256i next = _mm256_add_epi64 (index, unit);
                upper = _mm256_mask_i64gather_pd (zero, t.axis, next, inside, 8);
                // The signed 64-bit compare serves because indices are never negative.
                const __m256i up = _mm256_and_si256 (_mm256_and_si256 (insideBits, _mm256_cmpgt_epi64 (lastPoint, next)), _mm256_castpd_si256 (_mm256_cmp_pd (upper, xInside, _CMP_LE_OQ)));
                if (_mm256_testz_si256 (up, up))
                    break;
                index = _mm256_sub_epi64 (index, up); // up lanes are -1
            }
            __m256d lower;
            for (;;)
            {
                lower = _mm256_mask_i64gather_pd (zero, t.axis, index, inside, 8);
                const __m256i nonZero = _mm256_andnot_si256 (_mm256_cmpeq_epi64 (index, noIndex), insideBits);
                const __m256i down = _mm256_and_si256 (nonZero, _mm256_castpd_si256 (_mm256_cmp_pd (lower, xInside, _CMP_GT_OQ)));
                if (_mm256_testz_si256 (down, down))
                    break;
                upper = _mm256_blendv_pd (upper, lower, _mm256_castsi256_pd (down));
                index = _mm256_add_epi64 (index, down); // down lanes are -1
            }

            const __m256i next = _mm256_add_epi64 (index, unit);
            const __m256d span = _mm256_sub_pd (upper, lower);
            const __m256d magnitude = _mm256_andnot_pd (_mm256_set1_pd (-0.0), span);
            const __m256d flat = _mm256_and_pd (inside, _mm256_cmp_pd (magnitude, tiny, _CMP_LT_OQ));
            const __m256d sloped = _mm256_andnot_pd (flat, inside);
            // Non-sloped lanes divide by 1 instead of a zero span, and the result is then masked
            // to 0.
            const __m256d position = _mm256_and_pd (_mm256_div_pd (_mm256_sub_pd (xInside, lower), _mm256_blendv_pd (one, span, sloped)), sloped);

            const __m256d dL = tableResidual4 (t.left, index, next, position, inside, flat, below, above, t.left[0], t.left[t.n - 1]);
            const __m256d dR = tableResidual4 (t.right, index, next, position, inside, flat, below, above, t.right[0], t.right[t.n - 1]);

            const __m256d mean = _mm256_mul_pd (_mm256_add_pd (dL, dR), half);
            const __m256d own = rightChannel ? dR : dL;
            __m256d value = _mm256_add_pd (mean, _mm256_mul_pd (_mm256_sub_pd (own, mean), _mm256_loadu_pd (expansion + i)));
            value = _mm256_and_pd (value, _mm256_and_pd (finite, finiteLanes4 (value)));

            const __m256d wet = _mm256_mul_pd (value, _mm256_loadu_pd (drive + i));
            // The changed lanes' masks, one 32-bit lane per sample, for the masked store.
            const __m256 changed = _mm256_castpd_ps (_mm256_cmp_pd (wet, zero, _CMP_NEQ_UQ));
            // Takes the low 32 bits of each 64-bit mask lane to build one 32-bit mask per float
            // sample.
            const __m128 changedLanes = _mm_shuffle_ps (_mm256_castps256_ps128 (changed), _mm256_extractf128_ps (changed, 1), _MM_SHUFFLE (2, 0, 2, 0));
            _mm_maskstore_ps (samples + i, _mm_castps_si128 (changedLanes), _mm256_cvtpd_ps (_mm256_add_pd (dry, wet)));
        }
        // The last zero to three samples go through the portable loop.
        shapeSharedPortable (t, samples + i, hasInput ? u + i : nullptr, numSamples - i, rightChannel, drive + i, expansion + i);
    }
#undef OXLADE_AVX2_TARGET
#endif
} // namespace

bool canRunStandardStagePath (StandardStagePath path) noexcept
{
#if OXLADE_WAVESHAPER_X86
    if (path == StandardStagePath::avx512)
        return avx512Available;
    if (path == StandardStagePath::avx2)
        return avx2Available;
#endif
    // Automatic and portable can always run; the AVX paths count only when the processor was found
    // to support them at load.
    return path == StandardStagePath::automatic || path == StandardStagePath::portable;
}

void shapeStandardChannel (const WaveshaperTablePair& tables,
                           float* samples,
                           const double* tableInput,
                           int numSamples,
                           bool rightChannel,
                           const double* drive,
                           const double* expansion,
                           StandardStagePath path) noexcept OXLADE_NONBLOCKING
{
    const WaveshaperTable& left = tables.tables[0];
    const WaveshaperTable& right = tables.tables[1];
    const bool haveLeft = left.isLoaded(), haveRight = right.isLoaded();

    // With no table loaded the residual is 0, so each sample keeps its value wherever 0 * drive[i]
    // is 0.
    if (!haveLeft && !haveRight)
    {
        addResiduals (samples, tableInput, numSamples, drive, [] (double, int) noexcept { return 0.0; });
        return;
    }

    if (tables.sharesAxis())
    {
        const SharedAxisTables shared (tables);
#if OXLADE_WAVESHAPER_X86
        const bool automatic = path == StandardStagePath::automatic;
        // Automatic tries AVX-512, then AVX2, then portable. A requested path the processor lacks
        // falls through to the portable loop rather than failing.
        if ((automatic || path == StandardStagePath::avx512) && avx512Available)
        {
            if (tableInput != nullptr)
                shapeSharedAvx512<true> (shared, samples, tableInput, numSamples, rightChannel, drive, expansion);
            else
                shapeSharedAvx512<false> (shared, samples, nullptr, numSamples, rightChannel, drive, expansion);
            return;
        }
        // The size limit keeps shapeSharedAvx2's 32-bit index conversion exact.
        if ((automatic || path == StandardStagePath::avx2) && avx2Available && shared.n < (std::size_t (1) << 31))
        {
            if (tableInput != nullptr)
                shapeSharedAvx2<true> (shared, samples, tableInput, numSamples, rightChannel, drive, expansion);
            else
                shapeSharedAvx2<false> (shared, samples, nullptr, numSamples, rightChannel, drive, expansion);
            return;
        }
#else
        (void) path;
#endif
        shapeSharedPortable (shared, samples, tableInput, numSamples, rightChannel, drive, expansion);
        return;
    }

    // A missing table contributes 0. With only the left loaded and expansion 1, the left channel
    // gets dL and the right gets dL/2 + (0 - dL/2) = 0.
    addResiduals (samples, tableInput, numSamples, drive, [&] (double x, int i) noexcept {
        const double dL = haveLeft ? interpolateTable (x, left) : 0.0;
        const double dR = haveRight ? interpolateTable (x, right) : 0.0;
        return blendResiduals (dL, dR, rightChannel, expansion[i]);
    });
}

void processStandardStage (const WaveshaperTablePair& tables,
                           float* const* channels,
                           int numChannels,
                           int numSamples,
                           const double* drive,
                           const double* expansion) noexcept OXLADE_NONBLOCKING
{
    // Only the first two channels are shaped, channel 1 with the right-channel blend, each sample
    // as its own input. The path argument is left to the declaration's default.
    const int k = std::min (numChannels, 2);
    for (int ch = 0; ch < k; ++ch)
        shapeStandardChannel (tables, channels[ch], nullptr, numSamples, ch >= 1, drive, expansion);
}
} // namespace oxlade
