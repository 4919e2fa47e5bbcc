// AVX layer kernel (processors with AVX but without AVX2 and FMA): eight frames of one channel
// per register, two registers of frames for four output channels at a time, separate multiply
// and add in the scalar kernel's order, so its results are bit-identical to the scalar path.
#include "modelling/WaveNetKernelTail.h"

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__AVX__) || defined(_MSC_VER))
#include <immintrin.h>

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
    constexpr int W = 8; // frames per register

    inline __m256 tanhApproxAVX (__m256 v) noexcept
    {
        const __m256 v2 = _mm256_mul_ps (v, v);
        const __m256 num = _mm256_mul_ps (v, _mm256_add_ps (_mm256_set1_ps (27.0f), v2));
        const __m256 den = _mm256_add_ps (_mm256_set1_ps (27.0f), _mm256_mul_ps (_mm256_set1_ps (9.0f), v2));
        __m256 r = _mm256_div_ps (num, den);
        r = _mm256_blendv_ps (r, _mm256_set1_ps (1.0f), _mm256_cmp_ps (v, _mm256_set1_ps (4.0f), _CMP_GT_OQ));
        r = _mm256_blendv_ps (r, _mm256_set1_ps (-1.0f), _mm256_cmp_ps (v, _mm256_set1_ps (-4.0f), _CMP_LT_OQ));
        return r;
    }

    /** B runs of W frames (W * B consecutive frames) of one channel, the outputs G at a time:
        B * G accumulators, each weight broadcast once for B multiply-adds. */
    template <int B, int G>
    inline void layerBlocks (const float* past,
                             const float* current,
                             int inStride,
                             float* out,
                             int outStride,
                             const float* convMatrix,
                             const float* convBias,
                             const float* gamma,
                             const float* beta) noexcept
    {
        OXLADE_UNROLL
        for (int first = 0; first < C; first += G)
        {
            __m256 z[B][G];
            OXLADE_UNROLL
            for (int o = 0; o < G; ++o)
                OXLADE_UNROLL
            for (int b = 0; b < B; ++b)
                z[b][o] = _mm256_broadcast_ss (convBias + first + o);
            OXLADE_UNROLL
            for (int r = 0; r < 2 * C; ++r)
            {
                const float* row = r < C ? past + r * inStride : current + (r - C) * inStride;
                __m256 x[B];
                OXLADE_UNROLL
                for (int b = 0; b < B; ++b)
                    x[b] = _mm256_loadu_ps (row + b * W);
                OXLADE_UNROLL
                for (int o = 0; o < G; ++o)
                {
                    const __m256 w = _mm256_broadcast_ss (convMatrix + r * C + first + o);
                    OXLADE_UNROLL
                    for (int b = 0; b < B; ++b)
                        z[b][o] = _mm256_add_ps (z[b][o], _mm256_mul_ps (x[b], w));
                }
            }
            OXLADE_UNROLL
            for (int o = 0; o < G; ++o)
                OXLADE_UNROLL
            for (int b = 0; b < B; ++b)
            {
                const int c = first + o;
                const __m256 v = _mm256_add_ps (_mm256_mul_ps (_mm256_broadcast_ss (gamma + c), z[b][o]), _mm256_broadcast_ss (beta + c));
                _mm256_storeu_ps (out + c * outStride + b * W, _mm256_add_ps (_mm256_loadu_ps (current + c * inStride + b * W), tanhApproxAVX (v)));
            }
        }
    }

    inline void layerBlock (const float* past,
                            const float* current,
                            int inStride,
                            float* out,
                            int outStride,
                            const float* convMatrix,
                            const float* convBias,
                            const float* gamma,
                            const float* beta) noexcept
    {
        layerBlocks<1, C> (past, current, inStride, out, outStride, convMatrix, convBias, gamma, beta);
    }

    void filmLayerKernelAVX (const float* past,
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
        for (; t + 2 * W <= frames; t += 2 * W)
            layerBlocks<2, 4> (past + t, current + t, inStride, out + t, outStride, convMatrix, convBias, gamma, beta);
        for (; t + W <= frames; t += W)
            layerBlock (past + t, current + t, inStride, out + t, outStride, convMatrix, convBias, gamma, beta);
        if (t < frames)
            runLayerTail<W> (past + t, current + t, inStride, out + t, outStride, frames - t, [=] (const float* p, const float* c, int is, float* o, int os) noexcept { layerBlock (p, c, is, o, os, convMatrix, convBias, gamma, beta); });
    }
} // namespace

FilmLayerKernel getFilmLayerKernelAVX() noexcept { return &filmLayerKernelAVX; }
} // namespace oxlade

#else

namespace oxlade
{
FilmLayerKernel getFilmLayerKernelAVX() noexcept { return nullptr; }
} // namespace oxlade

#endif
