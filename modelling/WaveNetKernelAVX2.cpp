// AVX2 layer kernel: eight frames of one channel per register, fused multiply-add; two registers
// of frames for each of the eight output channels (sixteen accumulators) keep both multiply-add
// units busy, and each weight broadcast serves two multiply-adds.
#include "modelling/WaveNetKernels.h"

#if (defined(__x86_64__) || defined(_M_X64)) && ((defined(__AVX2__) && defined(__FMA__)) || defined(_MSC_VER))
#include "modelling/WaveNetKernel256.h"

namespace oxlade
{
namespace
{
    struct FusedOps
    {
        static __m256 multiplyAdd (__m256 x, __m256 w, __m256 z) noexcept { return _mm256_fmadd_ps (x, w, z); }
        static __m256 film (__m256 g, __m256 z, __m256 b) noexcept { return _mm256_fmadd_ps (g, z, b); }
        static __m256 denominator (__m256 v2) noexcept { return _mm256_fmadd_ps (_mm256_set1_ps (9.0f), v2, _mm256_set1_ps (27.0f)); }
    };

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
        wide::runLayer<FusedOps, waveNetChannels> (past, current, inStride, out, outStride, frames, convMatrix, convBias, gamma, beta);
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
