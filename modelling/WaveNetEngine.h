#pragma once

#include "dsp/Realtime.h"

#include "modelling/WaveNetKernels.h"

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

namespace oxlade
{
/** Rational stand-in for tanh used by every activation of the line-stage network:
    v(27 + v^2) / (27 + 9 v^2) for |v| <= 4, and exactly +-1 beyond. It reaches 1 at v = 3,
    overshoots slightly up to v = 4 (1.00585) and then drops to 1; the trained models expect this
    curve, so a library tanh must not replace it. NaN gives NaN. */
inline float tanhApprox (float v) noexcept
{
    if (v > 4.0f)
        return 1.0f;
    if (v < -4.0f)
        return -1.0f;
    const float v2 = v * v;
    return v * (27.0f + v2) / (27.0f + 9.0f * v2);
}

/** The layer-kernel variants of the line-stage engine. */
enum class WaveNetKernelKind
{
    scalar,
    sse,
    avx2,
    avx512,
    avx
};

/** Processor features relevant to the kernels, read once per process from CPUID and XCR0. */
struct CpuFeatures
{
    bool sse2 = false;    ///< baseline of every x86-64 processor
    bool avx = false;     ///< AVX with YMM state saved by the OS (XCR0 & 6 == 6)
    bool avx2Fma = false; ///< AVX2, FMA and AVX with YMM state saved by the OS (XCR0 & 6 == 6)
    bool avx512 = false;  ///< AVX-512 F, DQ, BW, VL with ZMM state saved by the OS (XCR0 & 0xE6 == 0xE6)
};

/** Detects the processor features on first use (thread-safe) and returns the cached result. */
const CpuFeatures& getCpuFeatures() noexcept;

/** True when this build contains the variant and this processor can run it. */
bool isKernelAvailable (WaveNetKernelKind kind) noexcept;

/** The variant new engines use, chosen once: the one named by the environment variable
    OXLADE_WAVENET_KERNEL when it names an available variant (for comparing builds and
    machines), else the fastest available: AVX-512, else AVX2, else AVX, else SSE, else scalar. */
WaveNetKernelKind getBestKernel() noexcept;

/** The choice getBestKernel makes for a given OXLADE_WAVENET_KERNEL value (nullptr: unset). */
WaveNetKernelKind chooseKernel (const char* requested) noexcept;

/** Short name of a variant ("scalar", "sse", "avx2", "avx512") for logs and benchmarks. */
const char* getKernelName (WaveNetKernelKind kind) noexcept;

/** How a stereo call takes its two channels through a layer: the variant's two-channel kernel
    ("paired"), or its one-channel kernel once per channel ("split"). Both give every channel the
    same bits, so the choice is one of speed only. */
enum class WaveNetStereoPath
{
    paired,
    split
};

/** True when the variant has a two-channel kernel this processor can run. */
bool hasPairedKernel (WaveNetKernelKind kind) noexcept;

/** The stereo path engines of a variant use, chosen once per process and variant: the one named
    by the environment variable OXLADE_WAVENET_STEREO ("paired" or "split") when the variant has
    it, else the faster of the two on this processor, timed on a synthetic layer the first time
    it is asked for (about a millisecond; engines ask when they are made, never on the audio
    thread). Split for variants without a two-channel kernel. */
WaveNetStereoPath getStereoPath (WaveNetKernelKind kind) noexcept;

/** The choice getStereoPath makes for a variant and a given OXLADE_WAVENET_STEREO value
    (nullptr: unset, so timed now). */
WaveNetStereoPath chooseStereoPath (WaveNetKernelKind kind, const char* requested) noexcept;

/** "paired" or "split". */
const char* getStereoPathName (WaveNetStereoPath path) noexcept;

/** The weights of one line-stage model document (C = 8 channels, L = 10 layers), read-only once
    decoded: every engine that runs the model may hold the same one, on any thread. */
struct WaveNetModel
{
    static constexpr int C = waveNetChannels;
    static constexpr int L = 10;

    struct Layer
    {
        std::vector<float> convMatrix; // 2C x C, row = tap * C + input channel, column = output channel
        std::vector<float> convBias;   // C
    };

    std::vector<float> inputWeight, inputBias; // C each
    std::vector<Layer> layers;                 // L
    std::vector<float> outWeight;              // C
    float outBias = 0.0f;
    std::vector<float> filmWeight, filmBias; // 2 C L each: the scales of every layer, then the shifts
    float normFactor = 1.0f, invNorm = 1.0f, outputGain = 1.0f;

    /** Reads a WaveNetFiLM model document (the exact bytes of the resource); nullptr on any parse,
        type, count or value error. Never throws. */
    static std::shared_ptr<const WaveNetModel> parse (const char* data, std::size_t size);
};

/** Causal dilated WaveNet with FiLM conditioning that models the hardware line stage.

    Threading: one thread at a time, no locks. `loadModel` and `prepare` allocate and belong to
    the prepare phase (audio stopped); every other call is real-time safe. */
class WaveNetEngine
{
public:
    virtual ~WaveNetEngine() = default;

    /** Reads a WaveNetFiLM model document (the exact bytes of the resource). Returns false and
        leaves the engine exactly as it was on any parse, type, count or value error; never throws. */
    virtual bool loadModel (const char* data, std::size_t size) = 0;

    /** Sizes every buffer for blocks of up to maxBlockSize frames, two channels and dilation
        scales up to maxScale (1..8), sets the sample rate and leaves the running state cleared.
        Allocates; call with audio stopped. */
    virtual void prepare (double sampleRate, int maxBlockSize, int maxScale = 8) = 0;

    /** Clears the layer histories and restarts the level detectors of both channels. */
    virtual void reset() noexcept = 0;

    /** Sets the rate the engine is fed at (after oversampling); sets the level-detector time constant. */
    virtual void setSampleRate (double rate) noexcept = 0;

    /** Stretches every dilation by scale (clamped to 1..8, and to the prepared maximum once
        prepared); a new scale clears the state. */
    virtual void setDilationScale (int scale) noexcept = 0;

    /** Processes n frames of one channel with the channel-0 state; in and out may be the same array. */
    virtual void processMono (const float* in, float* out, int n) noexcept OXLADE_NONBLOCKING = 0;

    /** Processes n frames of two channels with independent states (L = channel 0, R = channel 1). */
    virtual void processStereo (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept OXLADE_NONBLOCKING = 0;
    /** Moves the state on by `frames` frames of silence without running the network, for an engine
        whose input has long been silent (its histories then hold what silence leaves there): the
        level detectors fall as that many zero samples would make them. */
    virtual void advanceSilence (long long frames) noexcept = 0;

    /** Frames of history the output depends on (after a reset the output settles once this many
        frames have been processed). */
    virtual int getReceptiveField() const noexcept = 0;
};

/** The CPU implementation of the line-stage model: C = 8 channels, L = 10 layers, two-tap
    convolutions with base dilations 2, 4, ..., 1024, FiLM scale and shift per layer and channel
    from the smoothed RMS of the engine's own input, a linear output head and an output residual:
        out = (head(h10) * normFactor + in) * outputGain.

    The weights are a WaveNetModel, which engines running the same document may share. Each layer
    keeps its input in a ring per channel of d + S frames (d its dilation, S = sliceFrames; rounded
    up to whole 16-frame groups), one
    plane of frames per network channel, so the kernels run along time: a
    chunk runs through the network a slice of at most S frames at a time, so the layer kernel
    reads both taps in place and nothing moves. The rings are allocated for the largest scale
    prepared, but only the part the current scale uses is ever written (and made resident), and
    a cleared state is only written out when the engine next runs.

    Non-finite or out-of-range input: the network and the level detector read each sample clamped
    to +-1000 (+60 dBFS) with NaN read as 0, so neither the histories nor the level detector ever
    hold a non-finite value. The residual adds the raw sample, so a NaN sample comes out as NaN
    at its own position only and the following output is unaffected. */
class WaveNetCPU final : public WaveNetEngine
{
public:
    static constexpr int numChannels = waveNetChannels;   ///< C
    static constexpr int numLayerCount = WaveNetModel::L; ///< L
    static constexpr int maxDilationScale = 8;
    static constexpr int minChunkCapacity = 64;

    /** Frames of one slice: the layers run over a chunk this many frames at a time. */
    static constexpr int sliceFrames = 128;

    /** Creates an unloaded engine using the fastest kernel this processor supports. */
    WaveNetCPU();

    bool loadModel (const char* data, std::size_t size) override;
    /** Runs a model decoded elsewhere (shared with other engines); false for nullptr. Prepare phase. */
    bool setModel (std::shared_ptr<const WaveNetModel> newModel);
    void prepare (double sampleRate, int maxBlockSize, int maxScale = maxDilationScale) override;
    void reset() noexcept override;
    void setSampleRate (double rate) noexcept override;
    void setDilationScale (int scale) noexcept override;
    void processMono (const float* in, float* out, int n) noexcept OXLADE_NONBLOCKING override;
    void processStereo (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept OXLADE_NONBLOCKING override;
    void advanceSilence (long long frames) noexcept override;

    /** Selects a kernel variant (tests and benchmarks); returns false and keeps the current one
        when the variant is not available here. The variants differ only in the last bits. */
    bool setKernel (WaveNetKernelKind kind) noexcept;

    /** The kernel variant in use. */
    WaveNetKernelKind getKernel() const noexcept { return kernelKind; }

    /** Selects the stereo path (tests and benchmarks); returns false and keeps the current one
        when the variant in use has no two-channel kernel and "paired" is asked for. */
    bool setStereoPath (WaveNetStereoPath path) noexcept;

    /** The stereo path in use. */
    WaveNetStereoPath getStereoPath() const noexcept { return stereoKernel != nullptr ? WaveNetStereoPath::paired : WaveNetStereoPath::split; }

    /** True after a successful loadModel or setModel. */
    bool isLoaded() const noexcept { return model != nullptr; }

    /** True after prepare; process calls do nothing before it. */
    bool isPrepared() const noexcept { return prepared; }

    /** 1 + sum of the current dilations: 2047 at scale 1, 16369 at scale 8. */
    int getReceptiveField() const noexcept override { return receptiveField; }

    /** Current dilation scale, 1..8. */
    int getDilationScale() const noexcept { return dilationScale; }

    /** Largest number of frames one forward pass handles: max(64, prepared block size). */
    int getChunkCapacity() const noexcept { return chunkCapacity; }

    /** The document's "norm_factor" (1 when absent). */
    float getNormFactor() const noexcept { return model != nullptr ? model->normFactor : 1.0f; }

    /** 1 / normFactor, or 1 when normFactor <= 1e-12. */
    float getInvNorm() const noexcept { return model != nullptr ? model->invNorm : 1.0f; }

    /** The document's "output_gain" (1 when absent). */
    float getOutputGain() const noexcept { return model != nullptr ? model->outputGain : 1.0f; }

    /** One-pole coefficient of the level detector: exp(-1 / (rate * 0.08533)). */
    float getRmsCoefficient() const noexcept { return rmsCoefficient; }

private:
    static constexpr int C = numChannels;
    static constexpr int L = numLayerCount;
    static constexpr float inputLimit = 1000.0f;

    struct ChannelState
    {
        std::array<float*, L> ring{};    // per layer: frame 0 of plane 0; C planes of guard + (largest dilation + S) frames
        std::array<int, L> writeFrame{}; // ring position of the next frame of layer input
        float meanSquare = -1.0f;        // level detector; < 0 means not started
        bool clearPending = true;        // the rings are written out cleared before the next run
    };

    /** One chunk of one or two channels (numChannels 1 or 2); two run through the layers together. */
    void processChunk (ChannelState* const* states, const float* const* in, float* const* out, int numChannels, int n) noexcept;
    /** At most S frames of a chunk through every layer and the output head, with the chunk's FiLM terms. */
    void processSlice (ChannelState* const* states, const float* const* x, const float* const* raw, float* const* out, int numChannels, int n, const float (*gamma)[L][C], const float (*beta)[L][C]) noexcept;
    float conditionLevel (float& meanSquare, const float* x, int n) const noexcept;
    void conditionLevels (ChannelState* const* states, const float* const* x, int numChannels, int n, float* levels) const noexcept;
    void clearState (ChannelState& state) noexcept;
    /** Frames of a ring for dilation d: d + S, rounded up to whole 16-frame groups. */
    static constexpr int ringFramesFor (int d) noexcept { return (d + sliceFrames + ringAlignFrames - 1) / ringAlignFrames * ringAlignFrames; }
    static constexpr int ringAlignFrames = 16; // 64 bytes of floats
    /** Frames in front of each ring plane for the tap of a dilation that is not a whole number of
        16-frame groups; every such dilation (at most 8 x 8) fits. */
    static constexpr int ringGuardFrames = 64;
    void applyScale (int scale) noexcept;

    std::shared_ptr<const WaveNetModel> model;

    int receptiveField = 0;
    int chunkCapacity = minChunkCapacity;
    std::array<int, L> dilations{};
    std::array<int, L> baseDilations{};
    std::array<int, L> ringFrames{}; // frames of each layer's ring in use: ringFramesFor (dilation)
    int dilationScale = 1;
    int preparedMaxScale = maxDilationScale;

    float rmsCoefficient = 0.0f;

    std::array<ChannelState, 2> state;
    std::unique_ptr<float[]> ringStorage;       // every ring of both channels; written only as far as used
    std::array<std::vector<float>, 2> netInput; // per channel, chunkCapacity: the clamped input the network reads
    std::array<float*, 2> lastLayerOut{};       // per channel, in ringStorage, C planes of S frames: output of the last layer

    FilmLayerKernel kernel = nullptr;
    FilmLayerKernelStereo stereoKernel = nullptr; // nullptr: two channels run the kernel one after the other
    WaveNetKernelKind kernelKind = WaveNetKernelKind::scalar;
    bool prepared = false;
};
} // namespace oxlade
