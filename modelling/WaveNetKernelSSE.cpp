// Baseline x86-64 layer kernel: four frames of one channel per register, separate multiply and
// add in the scalar kernel's order, so its results are bit-identical to the scalar path.
#include "modelling/WaveNetKernelTail.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>

namespace oxlade
{
namespace
{
    // Channel count used for the accumulator array, the rows (2 * C) and the weight array sizes
    // below.
    constexpr int C = waveNetChannels;
    constexpr int W = 4; // frames per register

    // Computes v(27 + v^2) / (27 + 9v^2) in every lane, then overwrites lanes with v > 4 by 1 and
    // v < -4 by -1. For example, v = 1 gives 28 / 36 ≈ 0.778, and v = 5 gives exactly 1. A NaN
    // lane fails both compares and keeps the division's NaN.
    inline __m128 tanhApproxSSE (__m128 v) noexcept
    {
        const __m128 four = _mm_set1_ps (4.0f);
        const __m128 one = _mm_set1_ps (1.0f);
        const __m128 v2 = _mm_mul_ps (v, v);
        const __m128 num = _mm_mul_ps (v, _mm_add_ps (_mm_set1_ps (27.0f), v2));
        const __m128 den = _mm_add_ps (_mm_set1_ps (27.0f), _mm_mul_ps (_mm_set1_ps (9.0f), v2));
        __m128 r = _mm_div_ps (num, den);
        const __m128 above = _mm_cmpgt_ps (v, four);
        const __m128 below = _mm_cmplt_ps (v, _mm_sub_ps (_mm_setzero_ps(), four));
        // A compare mask is all ones or all zeros, so andnot keeps r where not above and and-ing
        // with one supplies 1 where above.
        r = _mm_or_ps (_mm_andnot_ps (above, r), _mm_and_ps (above, one));
        r = _mm_or_ps (_mm_andnot_ps (below, r), _mm_and_ps (below, _mm_sub_ps (_mm_setzero_ps(), one)));
        return r;
    }

    /** Every weight of a layer broadcast once per call (a broadcast costs a shuffle here). */
    struct Weights
    {
        // 128 matrix broadcasts indexed r * C + o like convMatrix, plus eight each of bias, gamma
        // and beta: 152 registers' worth, 2432 bytes.
        __m128 matrix[2 * C * C], bias[C], gamma[C], beta[C];

        Weights (const float* convMatrix, const float* convBias, const float* g, const float* b) noexcept
        {
            for (int k = 0; k < 2 * C * C; ++k)
                matrix[k] = _mm_set1_ps (convMatrix[k]);
            for (int o = 0; o < C; ++o)
            {
                bias[o] = _mm_set1_ps (convBias[o]);
                gamma[o] = _mm_set1_ps (g[o]);
                beta[o] = _mm_set1_ps (b[o]);
            }
        }
    };

    // Runs four frames at offset 0 of each pointer, so every row and output channel must have four
    // readable or writable floats there.
    inline void layerBlock (const float* past, const float* current, int inStride, float* out, int outStride, const Weights& w) noexcept
    {
        __m128 z[C];
        for (int o = 0; o < C; ++o)
            z[o] = w.bias[o];
        for (int r = 0; r < 2 * C; ++r)
        {
            // Row r below C reads past channel r, and the rest read current channel r - C,
            // matching the scalar order of rows.
            const __m128 x = _mm_loadu_ps (r < C ? past + r * inStride : current + (r - C) * inStride);
            // add(z, mul(x, w)), not fused, reproduces the scalar z += x * w rounding bit for bit.
            for (int o = 0; o < C; ++o)
                z[o] = _mm_add_ps (z[o], _mm_mul_ps (x, w.matrix[r * C + o]));
        }
        for (int o = 0; o < C; ++o)
        {
            const __m128 v = _mm_add_ps (_mm_mul_ps (w.gamma[o], z[o]), w.beta[o]);
            // The residual add reads current channel o for the same four frames.
            _mm_storeu_ps (out + o * outStride, _mm_add_ps (_mm_loadu_ps (current + o * inStride), tanhApproxSSE (v)));
        }
    }

    void filmLayerKernelSSE (const float* past,
                             const float* current,
                             int inStride,
                             float* out,
                             int outStride,
                             int frames,
                             const float* convMatrix,
                             const float* convBias,
                             const float* gamma,
                             const float* beta) noexcept
    {
        // Built once per call so each weight is broadcast once rather than once per block.
        const Weights w (convMatrix, convBias, gamma, beta);
        int t = 0;
        // For example, frames = 10 runs blocks at t = 0 and t = 4, leaving t = 8 and a two-frame
        // tail.
        for (; t + W <= frames; t += W)
            layerBlock (past + t, current + t, inStride, out + t, outStride, w);
        // The tail goes through the same layerBlock on zero-padded copies, so the last frames get
        // the same arithmetic.
        if (t < frames)
            runLayerTail<W> (past + t, current + t, inStride, out + t, outStride, frames - t, [&w] (const float* p, const float* c, int is, float* o, int os) noexcept { layerBlock (p, c, is, o, os, w); });
    }
} // namespace

FilmLayerKernel getFilmLayerKernelSSE() noexcept { return &filmLayerKernelSSE; }
} // namespace oxlade

#else

namespace oxlade
{
// Non-x86 builds have no SSE kernel and report none.
FilmLayerKernel getFilmLayerKernelSSE() noexcept { return nullptr; }
} // namespace oxlade

#endif
