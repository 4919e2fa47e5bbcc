// AVX-512 layer kernel: sixteen frames of one channel per 512-bit register, every weight an
// embedded broadcast of its multiply-add, eight accumulators (one per output channel) in flight.
// The last frames of a run go through the same code under a lane mask.
#include "modelling/WaveNetKernels.h"

#if (defined(__x86_64__) || defined(_M_X64)) && ((defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512BW__) && defined(__AVX512VL__) && defined(__FMA__)) || defined(_MSC_VER))
#include <immintrin.h>

// GCC 12 builds the "undefined" vectors inside its 256/512-bit conversion intrinsics by reading a
// variable uninitialised, and warns about its own header wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// The frame and row loops must be unrolled for the accumulators to live in registers.
#if defined(__GNUC__)
#define OXLADE_UNROLL _Pragma ("GCC unroll 16")
#else
#define OXLADE_UNROLL
#endif

namespace oxlade
{
namespace
{
    constexpr int C = waveNetChannels;
    constexpr int W = 16; // frames per register

    /** v(27 + v^2) / (27 + 9 v^2), and exactly +-1 where v > 4 or v < -4. The division runs only
        in the lanes that keep it (NaN among them, which stays NaN); the others take +-1 with v's
        sign: the same results as dividing everywhere and blending the ends in afterwards. */
    inline __m512 tanhApprox512 (__m512 v) noexcept
    {
        const __m512 v2 = _mm512_mul_ps (v, v);
        const __m512 num = _mm512_mul_ps (v, _mm512_add_ps (_mm512_set1_ps (27.0f), v2));
        const __m512 den = _mm512_fmadd_ps (_mm512_set1_ps (9.0f), v2, _mm512_set1_ps (27.0f));
        const __mmask16 inside = _mm512_cmp_ps_mask (_mm512_abs_ps (v), _mm512_set1_ps (4.0f), _CMP_NGT_UQ);
        const __m512i signOfV = _mm512_and_si512 (_mm512_castps_si512 (v), _mm512_set1_epi32 ((int) 0x80000000u));
        const __m512 ends = _mm512_castsi512_ps (_mm512_or_si512 (signOfV, _mm512_castps_si512 (_mm512_set1_ps (1.0f))));
        return _mm512_mask_div_ps (ends, inside, num, den);
    }

    /** Loads W frames, or only the lanes set in `lanes` (the others read as zero) for a short run. */
    template <bool partial>
    inline __m512 loadLanes (__mmask16 lanes, const float* p) noexcept
    {
        if constexpr (partial)
            return _mm512_maskz_loadu_ps (lanes, p);
        else
            return _mm512_loadu_ps (p);
    }

    template <bool partial>
    inline void storeLanes (__mmask16 lanes, float* p, __m512 v) noexcept
    {
        if constexpr (partial)
            _mm512_mask_storeu_ps (p, lanes, v);
        else
            _mm512_storeu_ps (p, v);
    }

    /** W frames (the lanes set in `lanes` when partial) of one channel, at offset 0 of each pointer. */
    template <bool partial>
    inline void layerBlock (const float* past,
                            const float* current,
                            int inStride,
                            float* out,
                            int outStride,
                            __mmask16 lanes,
                            const float* convMatrix,
                            const float* convBias,
                            const float* gamma,
                            const float* beta) noexcept
    {
        __m512 z[C];
        OXLADE_UNROLL
        for (int o = 0; o < C; ++o)
            z[o] = _mm512_set1_ps (convBias[o]);
        OXLADE_UNROLL
        for (int r = 0; r < 2 * C; ++r)
        {
            const __m512 x = loadLanes<partial> (lanes, r < C ? past + r * inStride : current + (r - C) * inStride);
            OXLADE_UNROLL
            for (int o = 0; o < C; ++o)
                z[o] = _mm512_fmadd_ps (x, _mm512_set1_ps (convMatrix[r * C + o]), z[o]);
        }
        OXLADE_UNROLL
        for (int o = 0; o < C; ++o)
        {
            const __m512 v = _mm512_fmadd_ps (_mm512_set1_ps (gamma[o]), z[o], _mm512_set1_ps (beta[o]));
            const __m512 cur = loadLanes<partial> (lanes, current + o * inStride);
            storeLanes<partial> (lanes, out + o * outStride, _mm512_add_ps (cur, tanhApprox512 (v)));
        }
    }

    inline __mmask16 firstLanes (int count) noexcept { return (__mmask16) ((1u << count) - 1u); }

    void filmLayerKernelAVX512 (const float* past,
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
        int t = 0;
        for (; t + W <= frames; t += W)
            layerBlock<false> (past + t, current + t, inStride, out + t, outStride, 0xFFFF, convMatrix, convBias, gamma, beta);
        if (t < frames)
            layerBlock<true> (past + t, current + t, inStride, out + t, outStride, firstLanes (frames - t), convMatrix, convBias, gamma, beta);
    }

    /** The same W frames of both channels: sixteen accumulators, each weight broadcast once into a
        register for the two multiply-adds it feeds. Lane for lane the operations of layerBlock. */
    template <bool partial>
    inline void layerBlockPair (const float* const* past,
                                const float* const* current,
                                int inStride,
                                float* const* out,
                                int outStride,
                                int t,
                                __mmask16 lanes,
                                const float* convMatrix,
                                const float* convBias,
                                const float* const* gamma,
                                const float* const* beta) noexcept
    {
        __m512 zl[C], zr[C];
        OXLADE_UNROLL
        for (int o = 0; o < C; ++o)
            zl[o] = zr[o] = _mm512_set1_ps (convBias[o]);
        OXLADE_UNROLL
        for (int r = 0; r < 2 * C; ++r)
        {
            const int offset = (r < C ? r : r - C) * inStride + t;
            const __m512 xl = loadLanes<partial> (lanes, (r < C ? past[0] : current[0]) + offset);
            const __m512 xr = loadLanes<partial> (lanes, (r < C ? past[1] : current[1]) + offset);
            OXLADE_UNROLL
            for (int o = 0; o < C; ++o)
            {
                const __m512 w = _mm512_set1_ps (convMatrix[r * C + o]);
                zl[o] = _mm512_fmadd_ps (xl, w, zl[o]);
                zr[o] = _mm512_fmadd_ps (xr, w, zr[o]);
            }
        }
        OXLADE_UNROLL
        for (int o = 0; o < C; ++o)
        {
            const __m512 vl = _mm512_fmadd_ps (_mm512_set1_ps (gamma[0][o]), zl[o], _mm512_set1_ps (beta[0][o]));
            const __m512 vr = _mm512_fmadd_ps (_mm512_set1_ps (gamma[1][o]), zr[o], _mm512_set1_ps (beta[1][o]));
            const __m512 curL = loadLanes<partial> (lanes, current[0] + o * inStride + t);
            const __m512 curR = loadLanes<partial> (lanes, current[1] + o * inStride + t);
            storeLanes<partial> (lanes, out[0] + o * outStride + t, _mm512_add_ps (curL, tanhApprox512 (vl)));
            storeLanes<partial> (lanes, out[1] + o * outStride + t, _mm512_add_ps (curR, tanhApprox512 (vr)));
        }
    }

    void filmLayerKernelStereoAVX512 (const float* const* past,
                                      const float* const* current,
                                      int inStride,
                                      float* const* out,
                                      int outStride,
                                      int frames,
                                      const float* convMatrix,
                                      const float* convBias,
                                      const float* const* gamma,
                                      const float* const* beta) noexcept
    {
        int t = 0;
        for (; t + W <= frames; t += W)
            layerBlockPair<false> (past, current, inStride, out, outStride, t, 0xFFFF, convMatrix, convBias, gamma, beta);
        if (t < frames)
            layerBlockPair<true> (past, current, inStride, out, outStride, t, firstLanes (frames - t), convMatrix, convBias, gamma, beta);
    }
} // namespace

FilmLayerKernel getFilmLayerKernelAVX512() noexcept { return &filmLayerKernelAVX512; }
FilmLayerKernelStereo getFilmLayerKernelStereoAVX512() noexcept { return &filmLayerKernelStereoAVX512; }
} // namespace oxlade

#else

namespace oxlade
{
FilmLayerKernel getFilmLayerKernelAVX512() noexcept { return nullptr; }
FilmLayerKernelStereo getFilmLayerKernelStereoAVX512() noexcept { return nullptr; }
} // namespace oxlade

#endif
