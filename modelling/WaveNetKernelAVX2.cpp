// AVX2 layer kernel: eight frames of one channel per register, fused multiply-add; eight
// accumulators (one per output channel) keep both multiply-add units busy.
#include "modelling/WaveNetKernelTail.h"

#if (defined(__x86_64__) || defined(_M_X64)) && ((defined(__AVX2__) && defined(__FMA__)) || defined(_MSC_VER))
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

    inline __m256 tanhApproxAVX2 (__m256 v) noexcept
    {
        const __m256 v2 = _mm256_mul_ps (v, v);
        const __m256 num = _mm256_mul_ps (v, _mm256_add_ps (_mm256_set1_ps (27.0f), v2));
        const __m256 den = _mm256_fmadd_ps (_mm256_set1_ps (9.0f), v2, _mm256_set1_ps (27.0f));
        __m256 r = _mm256_div_ps (num, den);
        r = _mm256_blendv_ps (r, _mm256_set1_ps (1.0f), _mm256_cmp_ps (v, _mm256_set1_ps (4.0f), _CMP_GT_OQ));
        r = _mm256_blendv_ps (r, _mm256_set1_ps (-1.0f), _mm256_cmp_ps (v, _mm256_set1_ps (-4.0f), _CMP_LT_OQ));
        return r;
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
        __m256 z[C];
        OXLADE_UNROLL
        for (int o = 0; o < C; ++o)
            z[o] = _mm256_broadcast_ss (convBias + o);
        OXLADE_UNROLL
        for (int r = 0; r < 2 * C; ++r)
        {
            const __m256 x = _mm256_loadu_ps (r < C ? past + r * inStride : current + (r - C) * inStride);
            OXLADE_UNROLL
            for (int o = 0; o < C; ++o)
                z[o] = _mm256_fmadd_ps (x, _mm256_broadcast_ss (convMatrix + r * C + o), z[o]);
        }
        OXLADE_UNROLL
        for (int o = 0; o < C; ++o)
        {
            const __m256 v = _mm256_fmadd_ps (_mm256_broadcast_ss (gamma + o), z[o], _mm256_broadcast_ss (beta + o));
            _mm256_storeu_ps (out + o * outStride, _mm256_add_ps (_mm256_loadu_ps (current + o * inStride), tanhApproxAVX2 (v)));
        }
    }

    void filmLayerKernelAVX2 (const float* past,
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
            layerBlock (past + t, current + t, inStride, out + t, outStride, convMatrix, convBias, gamma, beta);
        if (t < frames)
            runLayerTail<W> (past + t, current + t, inStride, out + t, outStride, frames - t, [=] (const float* p, const float* c, int is, float* o, int os) noexcept { layerBlock (p, c, is, o, os, convMatrix, convBias, gamma, beta); });
    }
} // namespace

FilmLayerKernel getFilmLayerKernelAVX2() noexcept { return &filmLayerKernelAVX2; }
} // namespace oxlade

#else

namespace oxlade
{
FilmLayerKernel getFilmLayerKernelAVX2() noexcept { return nullptr; }
} // namespace oxlade

#endif
