#pragma once

// Private to the layer-kernel files. Everything here has internal linkage (an unnamed
// namespace), so each kernel file, built with its own instruction-set flags, keeps its own copy
// and the linker can never hand one file's copy to another.

#include "modelling/WaveNetKernels.h"

namespace oxlade
{
namespace
{
    /** The last frames of a run (fewer than W, the kernel's frames per register): copied into a
        zero-padded block, run as a full one (frames are independent, so the padding changes
        nothing) and copied back. block (past, current, inStride, out, outStride) runs W frames. */
    template <int W, typename Block>
    inline void runLayerTail (const float* past, const float* current, int inStride, float* out, int outStride, int frames, Block&& block) noexcept
    {
        constexpr int C = waveNetChannels;
        alignas (64) float pastPad[C * W] = {};
        alignas (64) float currentPad[C * W] = {};
        alignas (64) float outPad[C * W];
        for (int c = 0; c < C; ++c)
            for (int t = 0; t < frames; ++t)
            {
                pastPad[c * W + t] = past[c * inStride + t];
                currentPad[c * W + t] = current[c * inStride + t];
            }
        block (pastPad, currentPad, W, outPad, W);
        for (int c = 0; c < C; ++c)
            for (int t = 0; t < frames; ++t)
                out[c * outStride + t] = outPad[c * W + t];
    }
} // namespace
} // namespace oxlade
