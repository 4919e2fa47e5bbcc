#pragma once

// Private to the 256-bit layer-kernel files (AVX and AVX2), each built with its own
// instruction-set flags: everything here has internal linkage (an unnamed namespace), so each
// file keeps its own copy and the linker can never hand one file's copy to the other. The two
// differ only in their arithmetic, which each passes in as `Ops`:
//     Ops::multiplyAdd (x, w, z)   z + x w, the accumulation of one row
//     Ops::film (g, z, b)          g z + b
//     Ops::denominator (v2)        27 + 9 v^2

#include "modelling/WaveNetKernelTail.h"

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
    namespace wide
    {
        constexpr int C = waveNetChannels;
        constexpr int W = 8; // frames per register

        template <typename Ops>
        inline __m256 tanhApprox (__m256 v) noexcept
        {
            const __m256 v2 = _mm256_mul_ps (v, v);
            const __m256 num = _mm256_mul_ps (v, _mm256_add_ps (_mm256_set1_ps (27.0f), v2));
            __m256 r = _mm256_div_ps (num, Ops::denominator (v2));
            r = _mm256_blendv_ps (r, _mm256_set1_ps (1.0f), _mm256_cmp_ps (v, _mm256_set1_ps (4.0f), _CMP_GT_OQ));
            r = _mm256_blendv_ps (r, _mm256_set1_ps (-1.0f), _mm256_cmp_ps (v, _mm256_set1_ps (-4.0f), _CMP_LT_OQ));
            return r;
        }

        /** B runs of W frames (W * B consecutive frames) of one channel, the outputs G at a time:
            B * G accumulators, each weight broadcast once for B multiply-adds. */
        template <typename Ops, int B, int G>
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
                            z[b][o] = Ops::multiplyAdd (x[b], w, z[b][o]);
                    }
                }
                OXLADE_UNROLL
                for (int o = 0; o < G; ++o)
                    OXLADE_UNROLL
                for (int b = 0; b < B; ++b)
                {
                    const int c = first + o;
                    const __m256 v = Ops::film (_mm256_broadcast_ss (gamma + c), z[b][o], _mm256_broadcast_ss (beta + c));
                    _mm256_storeu_ps (out + c * outStride + b * W, _mm256_add_ps (_mm256_loadu_ps (current + c * inStride + b * W), tanhApprox<Ops> (v)));
                }
            }
        }

        /** The whole run: two registers of frames at a time with the outputs G at a time, then one
            register of frames, then the zero-padded last frames. */
        template <typename Ops, int G>
        inline void runLayer (const float* past,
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
            const auto single = [=] (const float* p, const float* c, int is, float* o, int os) noexcept { layerBlocks<Ops, 1, C> (p, c, is, o, os, convMatrix, convBias, gamma, beta); };
            int t = 0;
            for (; t + 2 * W <= frames; t += 2 * W)
                layerBlocks<Ops, 2, G> (past + t, current + t, inStride, out + t, outStride, convMatrix, convBias, gamma, beta);
            for (; t + W <= frames; t += W)
                single (past + t, current + t, inStride, out + t, outStride);
            if (t < frames)
                runLayerTail<W> (past + t, current + t, inStride, out + t, outStride, frames - t, single);
        }
    } // namespace wide
} // namespace
} // namespace oxlade
