#pragma once

// Declarations shared by the layer kernels and the engine. The instruction-set specific kernel
// files include only this header, WaveNetKernelTail.h and WaveNetKernel256.h (internal linkage
// only) and their intrinsics headers: no inline function with external linkage may be
// instantiated in a translation unit built with AVX flags, or the linker could hand that copy to
// code running on a processor without AVX.

namespace oxlade
{
/** Channel count of every layer of the line-stage network. */
constexpr int waveNetChannels = 8;

/** Runs one FiLM-modulated dilated layer over `frames` frames of one audio channel.

    Layer data are planar: channel c of a run of frames starts at base + c * stride, so the
    kernels hold consecutive frames of one channel in a vector register and every weight is a
    scalar broadcast. `past` and `current` (the layer input d frames back and now) share
    `inStride`; `out` has its own `outStride`. For frame t, with row[r] = past channel r for
    r < 8 and current channel r - 8 for r >= 8:
        z[o]      = convBias[o] + row[0]*convMatrix[0][o] + ... + row[15]*convMatrix[15][o]
        out[o][t] = current[o][t] + tanhApprox(gamma[o]*z[o] + beta[o])
    convMatrix is 16 rows of 8 floats, row r = tap*8 + input channel. Frames are independent,
    so how many a kernel takes at once never changes a result. `out` must not overlap `past` or
    `current`. */
using FilmLayerKernel = void (*) (const float* past,
                                  const float* current,
                                  int inStride,
                                  float* out,
                                  int outStride,
                                  int frames,
                                  const float* convMatrix,
                                  const float* convBias,
                                  const float* gamma,
                                  const float* beta) noexcept;

/** The same layer over `frames` frames of two audio channels at once (index 0 = left, 1 = right),
    both laid out with the same strides: each channel has its own rows, output, gamma and beta,
    and gets exactly the results the single-channel variant of the same instruction set gives it. */
using FilmLayerKernelStereo = void (*) (const float* const* past,
                                        const float* const* current,
                                        int inStride,
                                        float* const* out,
                                        int outStride,
                                        int frames,
                                        const float* convMatrix,
                                        const float* convBias,
                                        const float* const* gamma,
                                        const float* const* beta) noexcept;

/** Plain C++ definition of the layer arithmetic (bias first, then the 16 products in row order). */
void filmLayerKernelScalar (const float* past,
                            const float* current,
                            int inStride,
                            float* out,
                            int outStride,
                            int frames,
                            const float* convMatrix,
                            const float* convBias,
                            const float* gamma,
                            const float* beta) noexcept;

/** The SSE variant, or nullptr when this build has none (non-x86 targets). Bit-identical to the
    scalar kernel: same operations in the same order, no fused multiply-add. */
FilmLayerKernel getFilmLayerKernelSSE() noexcept;

/** The AVX variant (eight lanes, no fused multiply-add: processors with AVX but without AVX2 and
    FMA), or nullptr when this build has none. Bit-identical to the scalar kernel like the SSE one. */
FilmLayerKernel getFilmLayerKernelAVX() noexcept;

/** The AVX2 + FMA variant, or nullptr when this build has none. */
FilmLayerKernel getFilmLayerKernelAVX2() noexcept;

/** The AVX-512 (F, DQ, BW, VL) variant: sixteen frames per register, weights as embedded
    broadcasts; nullptr when this build has none. */
FilmLayerKernel getFilmLayerKernelAVX512() noexcept;

/** The AVX-512 two-channel variant: both channels' accumulators side by side, so each weight is
    broadcast once for two multiply-adds; nullptr when this build has none. */
FilmLayerKernelStereo getFilmLayerKernelStereoAVX512() noexcept;
} // namespace oxlade
