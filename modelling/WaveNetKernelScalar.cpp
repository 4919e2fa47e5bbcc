#include "modelling/WaveNetEngine.h"

namespace oxlade
{
// The readable definition of one layer; the vector variants must match it operation for
// operation (up to fused multiply-add rounding).
void filmLayerKernelScalar (const float* past,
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
    constexpr int C = waveNetChannels;
    for (int t = 0; t < frames; ++t)
    {
        for (int o = 0; o < C; ++o)
        {
            float z = convBias[o];
            for (int i = 0; i < C; ++i) // h(t - d): rows 0..7 of the matrix
                z += past[i * inStride + t] * convMatrix[i * C + o];
            for (int i = 0; i < C; ++i) // h(t): rows 8..15
                z += current[i * inStride + t] * convMatrix[(C + i) * C + o];
            out[o * outStride + t] = current[o * inStride + t] + tanhApprox (gamma[o] * z + beta[o]);
        }
    }
}
} // namespace oxlade
