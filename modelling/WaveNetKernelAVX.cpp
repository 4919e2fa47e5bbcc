// AVX layer kernel (processors with AVX but without AVX2 and FMA): eight frames of one channel
// per register, two registers of frames for four output channels at a time, separate multiply
// and add in the scalar kernel's order, so its results are bit-identical to the scalar path.
#include "modelling/WaveNetKernels.h"

#if (defined(__x86_64__) || defined(_M_X64)) && (defined(__AVX__) || defined(_MSC_VER))
#include "modelling/WaveNetKernel256.h"

namespace oxlade
{
namespace
{
    struct SeparateOps
    {
        static __m256 multiplyAdd (__m256 x, __m256 w, __m256 z) noexcept { return _mm256_add_ps (z, _mm256_mul_ps (x, w)); }
        static __m256 film (__m256 g, __m256 z, __m256 b) noexcept { return _mm256_add_ps (_mm256_mul_ps (g, z), b); }
        static __m256 denominator (__m256 v2) noexcept { return _mm256_add_ps (_mm256_set1_ps (27.0f), _mm256_mul_ps (_mm256_set1_ps (9.0f), v2)); }
    };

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
        wide::runLayer<SeparateOps, 4> (past, current, inStride, out, outStride, frames, convMatrix, convBias, gamma, beta);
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
