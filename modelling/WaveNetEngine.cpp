/*
 * Picks a SIMD kernel for the FiLM-conditioned dilated convolution layers from the CPU's features,
 * parses a WaveNetFiLM model from JSON, and runs it over mono or stereo audio. CPU detection, the
 * best kernel and each kind's stereo path are worked out once per process and cached in function
 * statics; the OXLADE_WAVENET_KERNEL and OXLADE_WAVENET_STEREO environment variables can request a
 * variant. WaveNetCPU must be given a model and prepared before it processes anything: prepare
 * carves one aligned block into every layer's per-channel ring buffers and the last layer's
 * output. Audio goes processMono or processStereo, then processChunk (clamping, level detection,
 * per-layer FiLM scale and shift), then processSlice (input projection, the layers through their
 * rings, output head plus residual).
 */
#include "modelling/WaveNetEngine.h"

#include "modelling/JsonNumbers.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#if defined(__x86_64__) || defined(_M_X64)
#define OXLADE_X86_64 1
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#else
#include <cpuid.h>
#include <immintrin.h>
#endif
#endif

namespace oxlade
{
namespace
{
#if OXLADE_X86_64
#if defined(_MSC_VER) && !defined(__clang__)
    // Asks leaf 0 for the highest supported leaf first, so an unsupported leaf returns false and
    // leaves regs untouched.
    bool readCpuid (unsigned leaf, unsigned subLeaf, unsigned (&regs)[4]) noexcept
    {
        int info[4] = {};
        __cpuid (info, 0);
        if ((unsigned) info[0] < leaf)
            return false;
        __cpuidex (info, (int) leaf, (int) subLeaf);
        for (int i = 0; i < 4; ++i)
            regs[i] = (unsigned) info[i];
        return true;
    }

    // Only meaningful when CPUID reports OSXSAVE; detectCpuFeatures calls it only then.
    unsigned long long readXcr0() noexcept { return _xgetbv (0); }
#else
    bool readCpuid (unsigned leaf, unsigned subLeaf, unsigned (&regs)[4]) noexcept
    {
        // __get_cpuid_count returns 0 when the leaf is above the highest the CPU supports.
        return __get_cpuid_count (leaf, subLeaf, &regs[0], &regs[1], &regs[2], &regs[3]) != 0;
    }

    // The target attribute lets this one function use _xgetbv without enabling XSAVE for the whole
    // file.
    __attribute__ ((target ("xsave"))) unsigned long long readXcr0() noexcept { return _xgetbv (0); }
#endif

    // A level counts only when the CPU reports the instructions and the operating system saves the
    // registers they use. An early return hands back f with whatever was set so far, so every
    // later flag keeps its default.
    CpuFeatures detectCpuFeatures() noexcept
    {
        CpuFeatures f;
        unsigned r1[4] = {}; // eax, ebx, ecx, edx
        if (!readCpuid (1, 0, r1))
            return f;

        f.sse2 = (r1[3] & (1u << 26)) != 0;
        const bool fma = (r1[2] & (1u << 12)) != 0;
        const bool osxsave = (r1[2] & (1u << 27)) != 0;
        const bool avx = (r1[2] & (1u << 28)) != 0;
        // Without OSXSAVE, XCR0 is taken as 0, so neither register-state check passes and no AVX
        // level is flagged.
        const unsigned long long xcr0 = osxsave ? readXcr0() : 0;
        const bool ymmSaved = (xcr0 & 0x6) == 0x6;
        const bool zmmSaved = (xcr0 & 0xE6) == 0xE6;

        unsigned r7[4] = {};
        // Without leaf 7 only the SSE2 flag from leaf 1 can have been set.
        if (!readCpuid (7, 0, r7))
            return f;
        const unsigned ebx = r7[1];
        const bool avx2 = (ebx & (1u << 5)) != 0;
        const bool avx512f = (ebx & (1u << 16)) != 0;
        const bool avx512dq = (ebx & (1u << 17)) != 0;
        const bool avx512bw = (ebx & (1u << 30)) != 0;
        const bool avx512vl = (ebx & (1u << 31)) != 0;

        // Each level requires the one below it: avx512 needs everything avx2Fma needs plus four
        // AVX-512 subsets and the wider saved state.
        f.avx = avx && ymmSaved;
        f.avx2Fma = avx && avx2 && fma && ymmSaved;
        f.avx512 = f.avx2Fma && avx512f && avx512dq && avx512bw && avx512vl && zmmSaved;
        return f;
    }
#else
    // Off x86-64 every flag keeps its default, so kernelFor can still give the scalar kernel,
    // which needs no flag.
    CpuFeatures detectCpuFeatures() noexcept
    {
        return {};
    }
#endif

    // nullptr means the variant cannot run on this CPU; isKernelAvailable, setKernel and
    // chooseKernel all rely on that. The scalar kernel is returned unconditionally.
    FilmLayerKernel kernelFor (WaveNetKernelKind kind) noexcept
    {
        const CpuFeatures& f = getCpuFeatures();
        switch (kind)
        {
            case WaveNetKernelKind::scalar:
                return &filmLayerKernelScalar;
            case WaveNetKernelKind::sse:
                return f.sse2 ? getFilmLayerKernelSSE() : nullptr;
            case WaveNetKernelKind::avx:
                return f.avx ? getFilmLayerKernelAVX() : nullptr;
            case WaveNetKernelKind::avx2:
                return f.avx2Fma ? getFilmLayerKernelAVX2() : nullptr;
            case WaveNetKernelKind::avx512:
                return f.avx512 ? getFilmLayerKernelAVX512() : nullptr;
        }
        // Reached only for a value outside the enumeration.
        return nullptr;
    }

    /** The two-channel kernel belonging to a variant, or nullptr when it has none. */
    FilmLayerKernelStereo stereoKernelFor (WaveNetKernelKind kind) noexcept
    {
        // Only the AVX-512 variant has a two-channel kernel; every other kind runs the mono kernel
        // once per channel.
        if (kind == WaveNetKernelKind::avx512 && getCpuFeatures().avx512)
            return getFilmLayerKernelStereoAVX512();
        return nullptr;
    }

    bool allFinite (const std::vector<float>& values) noexcept
    {
        for (float v : values)
            if (!std::isfinite (v))
                return false;
        return true;
    }

    /** Flattens weights[key] into out and checks its count (exact, or at least `count` when
        atLeast); every value must be a finite 32-bit float. */
    bool readTensor (const nlohmann::json& weights, const char* key, std::size_t count, std::vector<float>& out, bool atLeast = false)
    {
        // A missing key fails. out is cleared first so nothing from an earlier tensor read into
        // the same vector survives. Example with atLeast: count 1 accepts [0.3, 0.1] and rejects
        // [].
        const auto it = weights.find (key);
        if (it == weights.end())
            return false;
        out.clear();
        if (!flattenNumbers (*it, out))
            return false;
        if (atLeast ? out.size() < count : out.size() != count)
            return false;
        return allFinite (out);
    }

    /** Reads an optional numeric metadata member as float; absent gives the default, anything but a
        finite number fails. */
    bool readMetaNumber (const nlohmann::json& meta, const char* key, float defaultValue, float& out)
    {
        const auto it = meta.find (key);
        if (it == meta.end())
        {
            out = defaultValue;
            return true;
        }
        if (!it->is_number())
            return false;
        // The comparison is false for NaN and for anything beyond float range, including
        // infinities, so the cast below always yields a finite float.
        const double value = it->get<double>();
        if (!(std::fabs (value) <= 3.4e38))
            return false;
        out = (float) value;
        return true;
    }

    /** Clamps an input sample to +-limit for the network; NaN reads as silence. */
    inline float clampInput (float x, float limit) noexcept
    {
        // Values within the limit pass unchanged. NaN fails all three comparisons and becomes 0.
        if (std::fabs (x) <= limit)
            return x;
        if (x > limit)
            return limit;
        if (x < -limit)
            return -limit;
        return 0.0f;
    }
} // namespace

const CpuFeatures& getCpuFeatures() noexcept
{
    // A function-local static: detection runs once, on first use, with thread-safe initialisation.
    static const CpuFeatures features = detectCpuFeatures();
    return features;
}

bool isKernelAvailable (WaveNetKernelKind kind) noexcept { return kernelFor (kind) != nullptr; }

// A requested name is honoured only when it matches a kind exactly and that kind is available.
// Otherwise the first available kind in preference order wins; scalar ends the list and is always
// available. Example: "avx512" on a CPU without AVX-512 falls through to avx2 when that is
// available.
WaveNetKernelKind chooseKernel (const char* requested) noexcept
{
    const WaveNetKernelKind byPreference[] = { WaveNetKernelKind::avx512, WaveNetKernelKind::avx2, WaveNetKernelKind::avx, WaveNetKernelKind::sse, WaveNetKernelKind::scalar };
    if (requested != nullptr)
        for (auto kind : byPreference)
            if (std::strcmp (requested, getKernelName (kind)) == 0 && isKernelAvailable (kind))
                return kind;
    for (auto kind : byPreference)
        if (isKernelAvailable (kind))
            return kind;
    return WaveNetKernelKind::scalar;
}

WaveNetKernelKind getBestKernel() noexcept
{
    // The environment is read once; changing the variable later has no effect in this process.
    static const WaveNetKernelKind best = chooseKernel (std::getenv ("OXLADE_WAVENET_KERNEL"));
    return best;
}

const char* getKernelName (WaveNetKernelKind kind) noexcept
{
    switch (kind)
    {
        case WaveNetKernelKind::scalar:
            return "scalar";
        case WaveNetKernelKind::sse:
            return "sse";
        case WaveNetKernelKind::avx:
            return "avx";
        case WaveNetKernelKind::avx2:
            return "avx2";
        case WaveNetKernelKind::avx512:
            return "avx512";
    }
    return "unknown";
}

//==============================================================================
bool hasPairedKernel (WaveNetKernelKind kind) noexcept { return isKernelAvailable (kind) && stereoKernelFor (kind) != nullptr; }

namespace
{
    /** Seconds per call of the fastest of several rounds of each stereo path over one synthetic
        layer of 128 frames (the engine's slice), alternating the two so that both see the same
        state of the machine. */
    std::array<double, 2> timeStereoPaths (FilmLayerKernel mono, FilmLayerKernelStereo pair) noexcept
    {
        // Two channels, each with a past and a current block of 128 frames for C channels, 64-byte
        // aligned like the rings the kernels normally read.
        constexpr int frames = 128, C = waveNetChannels;
        alignas (64) float rows[2][2][frames * C];
        alignas (64) float out[2][frames * C];
        float matrix[2 * C * C], bias[C], gain[2][C], shift[2][C];
        std::uint32_t seed = 12345u;
        auto next = [&seed] {
            // A linear congruential step with a fixed seed, so every run times the same data.
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits over 2^24 lie in [0, 1); subtracting 0.5 gives values in [-0.5,
            // 0.5).
            return (float) (seed >> 8) / 16777216.0f - 0.5f;
        };
        for (auto& channel : rows)
            for (auto& side : channel)
                for (float& v : side)
                    v = next();
        for (float& v : matrix)
            v = 0.3f * next();
        for (int c = 0; c < C; ++c)
        {
            bias[c] = 0.1f * next();
            for (int ch = 0; ch < 2; ++ch)
                gain[ch][c] = 1.0f + 0.2f * next(), shift[ch][c] = 0.1f * next();
        }
        // Past and current rows are separate arrays; the stride of 128 makes each channel's plane
        // 128 frames long.
        const float* past[2] = { rows[0][0], rows[1][0] };
        const float* current[2] = { rows[0][1], rows[1][1] };
        float* dest[2] = { out[0], out[1] };
        const float* g[2] = { gain[0], gain[1] };
        const float* b[2] = { shift[0], shift[1] };

        using Clock = std::chrono::steady_clock;
        constexpr int rounds = 7, callsPerRound = 24;
        // Starting values far above any real time, so the first round replaces them.
        std::array<double, 2> best{ 1.0e9, 1.0e9 };
        for (int r = 0; r < rounds; ++r)
            for (int path = 0; path < 2; ++path)
            {
                const auto start = Clock::now();
                for (int i = 0; i < callsPerRound; ++i)
                {
                    // Path 0 is the paired kernel over both channels; path 1 runs the mono kernel
                    // once per channel. Each time is an average over 24 calls, and the minimum
                    // over 7 rounds is kept.
                    if (path == 0)
                        pair (past, current, frames, dest, frames, frames, matrix, bias, g, b);
                    else
                        for (int ch = 0; ch < 2; ++ch)
                            mono (past[ch], current[ch], frames, dest[ch], frames, frames, matrix, bias, g[ch], b[ch]);
                }
                const double seconds = std::chrono::duration<double> (Clock::now() - start).count() / callsPerRound;
                best[(std::size_t) path] = std::min (best[(std::size_t) path], seconds);
            }
        return best;
    }
} // namespace

// Without a paired kernel the answer is split, whatever was requested. "paired" or "split" skips
// the timing; a null or any other string times both paths.
WaveNetStereoPath chooseStereoPath (WaveNetKernelKind kind, const char* requested) noexcept
{
    if (!hasPairedKernel (kind))
        return WaveNetStereoPath::split;
    if (requested != nullptr && std::strcmp (requested, "paired") == 0)
        return WaveNetStereoPath::paired;
    if (requested != nullptr && std::strcmp (requested, "split") == 0)
        return WaveNetStereoPath::split;
    const auto seconds = timeStereoPaths (kernelFor (kind), stereoKernelFor (kind));
    // A tie goes to the paired kernel.
    return seconds[0] <= seconds[1] ? WaveNetStereoPath::paired : WaveNetStereoPath::split;
}

WaveNetStereoPath getStereoPath (WaveNetKernelKind kind) noexcept
{
    // The number of enumeration values; an out-of-range kind returns split without touching the
    // caches.
    constexpr int kinds = 5;
    static std::array<std::once_flag, kinds> once;
    static std::array<WaveNetStereoPath, kinds> chosen{};
    const auto index = (std::size_t) kind;
    if (index >= (std::size_t) kinds)
        return WaveNetStereoPath::split;
    // One flag per kind: the timing runs at most once per kind, even with concurrent callers, and
    // only for kinds that are asked about.
    std::call_once (once[index], [kind, index] { chosen[index] = chooseStereoPath (kind, std::getenv ("OXLADE_WAVENET_STEREO")); });
    return chosen[index];
}

const char* getStereoPathName (WaveNetStereoPath path) noexcept { return path == WaveNetStereoPath::paired ? "paired" : "split"; }

//==============================================================================
std::shared_ptr<const WaveNetModel> WaveNetModel::parse (const char* data, std::size_t size)
{
    // A null pointer with size 0 goes on as empty text, which fails parsing and returns nullptr
    // through the catch.
    if (data == nullptr && size > 0)
        return nullptr;

    try
    {
        const std::string text = size > 0 ? std::string (data, size) : std::string();
        // Exceptions are enabled, so malformed text and any later JSON type error end in the catch
        // below.
        const nlohmann::json doc = nlohmann::json::parse (text, nullptr, true, false);
        if (!doc.is_object())
            return nullptr;

        // Metadata: the architecture is fixed, so only the type and the two scalars are read.
        const auto meta = doc.find ("__metadata__");
        if (meta == doc.end() || !meta->is_object())
            return nullptr;
        const auto type = meta->find ("model_type");
        // A missing model_type reads as "WaveNet", which the check below rejects, so the member
        // must be present and equal to "WaveNetFiLM".
        std::string modelType = "WaveNet";
        if (type != meta->end())
        {
            if (!type->is_string())
                return nullptr;
            modelType = type->get<std::string>();
        }
        if (modelType != "WaveNetFiLM")
            return nullptr;

        auto m = std::make_shared<WaveNetModel>();
        if (!readMetaNumber (*meta, "norm_factor", 1.0f, m->normFactor) || !readMetaNumber (*meta, "output_gain", 1.0f, m->outputGain))
            return nullptr;
        // A zero, tiny or negative norm_factor gives invNorm 1 instead of a division by zero:
        // norm_factor 0 leaves the input unscaled.
        m->invNorm = m->normFactor > 1e-12f ? 1.0f / m->normFactor : 1.0f;

        const auto weights = doc.find ("weights");
        if (weights == doc.end() || !weights->is_object())
            return nullptr;

        // The FiLM tensors hold 2·C·L values each: L·C scales, then L·C shifts, as processChunk
        // indexes them.
        if (!readTensor (*weights, "input_proj.weight", C, m->inputWeight) || !readTensor (*weights, "input_proj.bias", C, m->inputBias))
            return nullptr;
        if (!readTensor (*weights, "film.bias", 2 * C * L, m->filmBias) || !readTensor (*weights, "film.weight", 2 * C * L, m->filmWeight))
            return nullptr;

        m->layers.resize ((std::size_t) L);
        std::vector<float> tensor;
        for (int l = 0; l < L; ++l)
        {
            // Keys such as "convs.0.conv.weight" and "convs.0.conv.bias".
            const std::string prefix = "convs." + std::to_string (l) + ".conv.";
            if (!readTensor (*weights, (prefix + "weight").c_str(), 2 * C * C, tensor))
                return nullptr;

            // Document layout [out][in][tap] -> convMatrix[tap * C + in][out].
            auto& layer = m->layers[(std::size_t) l];
            layer.convMatrix.assign ((std::size_t) (2 * C * C), 0.0f);
            // Tensor index ((o·C + i)·2 + tap) moves to row tap·C + i, column o: all tap-0 rows
            // come first, then all tap-1 rows, each row holding C outputs.
            for (int o = 0; o < C; ++o)
                for (int i = 0; i < C; ++i)
                    for (int tap = 0; tap < 2; ++tap)
                        layer.convMatrix[(std::size_t) ((tap * C + i) * C + o)] = tensor[(std::size_t) ((o * C + i) * 2 + tap)];

            if (!readTensor (*weights, (prefix + "bias").c_str(), C, layer.convBias))
                return nullptr;
        }

        std::vector<float> outBias;
        // out_proj.bias must hold at least one value; only the first is used.
        if (!readTensor (*weights, "out_proj.weight", C, m->outWeight) || !readTensor (*weights, "out_proj.bias", 1, outBias, true))
            return nullptr;
        m->outBias = outBias.front();
        return m;
    }
    catch (...)
    {
        // Any exception yields nullptr, which setModel rejects, so an engine keeps its previous
        // model.
        return nullptr;
    }
}

//==============================================================================
WaveNetCPU::WaveNetCPU()
{
    // Fails the build if a guarded dilation at the largest scale could reach past the guard.
    static_assert (maxDilationScale * 8 <= ringGuardFrames, "the guard must hold the tap of every dilation that is not a whole 16-frame group");
    for (int l = 0; l < L; ++l)
        baseDilations[(std::size_t) l] = 2 << l; // 2, 4, ..., 1024
    // Fills dilations, ring sizes and the receptive field before prepare; prepare then keeps this
    // scale if it fits.
    applyScale (1);
    kernelKind = getBestKernel();
    kernel = kernelFor (kernelKind);
    // On the first engine for a kind this may time both stereo paths inside the constructor.
    stereoKernel = oxlade::getStereoPath (kernelKind) == WaveNetStereoPath::paired ? stereoKernelFor (kernelKind) : nullptr;
    // A default until prepare sets the host's rate.
    setSampleRate (48000.0);
}

// An unavailable kind changes nothing and returns false. The stereo kernel follows the new kind's
// cached path choice, which may be timed on its first use.
bool WaveNetCPU::setKernel (WaveNetKernelKind kind) noexcept
{
    const FilmLayerKernel k = kernelFor (kind);
    if (k == nullptr)
        return false;
    kernel = k;
    stereoKernel = oxlade::getStereoPath (kind) == WaveNetStereoPath::paired ? stereoKernelFor (kind) : nullptr;
    kernelKind = kind;
    return true;
}

// Split always succeeds. Paired succeeds only when the current kind has a paired kernel, and
// overrides the timed choice.
bool WaveNetCPU::setStereoPath (WaveNetStereoPath path) noexcept
{
    if (path == WaveNetStereoPath::split)
    {
        stereoKernel = nullptr;
        return true;
    }
    if (!hasPairedKernel (kernelKind))
        return false;
    stereoKernel = stereoKernelFor (kernelKind);
    return true;
}

bool WaveNetCPU::loadModel (const char* data, std::size_t size) { return setModel (WaveNetModel::parse (data, size)); }

// A null model is rejected and the previous one kept. The pointer is to a const model, so several
// engines can share one parse.
bool WaveNetCPU::setModel (std::shared_ptr<const WaveNetModel> newModel)
{
    if (newModel == nullptr)
        return false;
    model = std::move (newModel);
    return true;
}

// Must run before processing, and again after anything it sizes changes: block size, sample rate
// or the largest dilation scale.
void WaveNetCPU::prepare (double sampleRate, int maxBlockSize, int maxScale)
{
    // The cap only guards the buffer arithmetic; larger blocks are still processed, in chunks.
    constexpr int maxChunkCapacity = 1 << 16;
    // Example: a 65536-sample cap means a 200000-sample call is processed as four chunks; a tiny
    // maxBlockSize is raised to minChunkCapacity.
    chunkCapacity = std::clamp (maxBlockSize, minChunkCapacity, maxChunkCapacity);
    preparedMaxScale = std::clamp (maxScale, 1, maxDilationScale);

    // Not zero-filled: a ring is written out (clearState) as far as the scale in use reaches
    // before anything reads it, so the rest of the room for larger scales costs no memory. Every
    // ring and plane starts on a 64-byte boundary.
    std::size_t framesPerChannel = 0;
    // Each channel needs, per layer, a guard plus a ring long enough for the dilation at
    // preparedMaxScale, so setDilationScale up to that scale never reallocates.
    for (int l = 0; l < L; ++l)
        framesPerChannel += (std::size_t) (ringGuardFrames + ringFramesFor (preparedMaxScale * baseDilations[(std::size_t) l]));
    const std::size_t lastLayerFloats = (std::size_t) sliceFrames * C;
    // Two channels of rings and last-layer output, plus ringAlignFrames spare floats to absorb the
    // alignment step below.
    ringStorage.reset (new float[2 * (framesPerChannel * C + lastLayerFloats) + ringAlignFrames]);
    float* next = ringStorage.get();
    // Example: if the address counted in floats leaves remainder 3 modulo ringAlignFrames, the
    // pointer moves ringAlignFrames − 3 floats; remainder 0 moves it 0, thanks to the outer
    // modulo.
    next += (ringAlignFrames - ((std::uintptr_t) next / sizeof (float)) % ringAlignFrames) % ringAlignFrames;
    for (auto& ch : state)
        for (int l = 0; l < L; ++l)
        {
            // ring[l] points past the guard, so negative offsets down to -ringGuardFrames read the
            // guard. processSlice places plane c at ring + c·(guard + ringFrames) for the current
            // scale, so a smaller scale uses only the front of this room.
            ch.ring[(std::size_t) l] = next + ringGuardFrames; // frame 0 of plane 0, after its guard
            next += (std::size_t) (ringGuardFrames + ringFramesFor (preparedMaxScale * baseDilations[(std::size_t) l])) * C;
        }
    for (auto& out : lastLayerOut)
    {
        out = next;
        next += lastLayerFloats;
    }

    // Holds the clamped input of one chunk; processChunk never writes more than chunkCapacity
    // frames into it.
    for (auto& v : netInput)
        v.assign ((std::size_t) chunkCapacity, 0.0f);
    prepared = true;

    applyScale (std::min (dilationScale, preparedMaxScale));
    setSampleRate (sampleRate);
    // Only marks the state for clearing; the rings are zeroed on the next processed chunk.
    reset();
}

// Zeroes guard and plane for all C planes of every layer, one contiguous run per layer at the
// current scale's stride, and restarts every write position at frame 0.
void WaveNetCPU::clearState (ChannelState& s) noexcept
{
    for (int l = 0; l < L; ++l)
    {
        const auto li = (std::size_t) l;
        float* start = s.ring[li] - ringGuardFrames;
        std::fill (start, start + (std::size_t) (ringGuardFrames + ringFrames[li]) * C, 0.0f);
        s.writeFrame[li] = 0;
    }
    s.clearPending = false;
}

// Only sets flags, so the clearing itself happens on the audio thread in processChunk. A negative
// meanSquare makes the next level measurement start from that chunk's mean square.
void WaveNetCPU::reset() noexcept
{
    for (auto& s : state)
    {
        s.clearPending = true;
        s.meanSquare = -1.0f;
    }
}

void WaveNetCPU::setSampleRate (double rate) noexcept
{
    // NaN fails the comparison and becomes 1.
    const double r = rate > 1.0 ? rate : 1.0; // also catches NaN
    // A one-pole smoothing coefficient. Example: at 48000 Hz the product in the exponent is 4096,
    // so the coefficient is exp(-1/4096) ≈ 0.99976.
    rmsCoefficient = (float) std::exp (-1.0 / (r * 0.08533333333333333));
}

void WaveNetCPU::setDilationScale (int scale) noexcept
{
    // Before prepare any scale up to maxDilationScale is accepted; afterwards only up to
    // preparedMaxScale, which the rings were sized for.
    const int s = std::clamp (scale, 1, prepared ? preparedMaxScale : maxDilationScale);
    if (s == dilationScale)
        return;
    applyScale (s);
    // Ring sizes and plane strides change with the scale, so the old history is unusable and is
    // cleared.
    reset();
}

// Updates only the sizes; callers reset or prepare so no ring is read with the old layout.
// receptiveField is 1 plus the sum of all dilations.
void WaveNetCPU::applyScale (int scale) noexcept
{
    dilationScale = scale;
    receptiveField = 1;
    for (int l = 0; l < L; ++l)
    {
        const auto li = (std::size_t) l;
        dilations[li] = scale * baseDilations[li];
        ringFrames[li] = ringFramesFor (dilations[li]);
        receptiveField += dilations[li];
    }
}

// Decays each level detector as if that many zero samples had passed: each zero sample multiplies
// the mean square by the coefficient, so the total factor is coefficient^frames. A detector
// waiting to be seeded (negative) is left alone.
void WaveNetCPU::advanceSilence (long long frames) noexcept
{
    if (frames <= 0)
        return;
    // ms <- a ms per zero sample.
    const double decay = std::pow ((double) rmsCoefficient, (double) frames);
    for (auto& s : state)
        if (s.meanSquare > 0.0f)
            s.meanSquare = (float) ((double) s.meanSquare * decay);
}

// Right after reset the mean square is seeded with the chunk's plain mean (n = 0 gives 0 instead
// of dividing by zero); afterwards it follows the one-pole recursion per sample. Example: a steady
// 0.5 input settles at mean square 0.25, RMS 0.5, and with norm_factor 2 the result is 0.25.
float WaveNetCPU::conditionLevel (float& meanSquare, const float* x, int n) const noexcept
{
    if (meanSquare < 0.0f)
    {
        double sum = 0.0;
        for (int t = 0; t < n; ++t)
            sum += (double) x[t] * (double) x[t];
        meanSquare = (float) (sum / (double) std::max (n, 1));
    }
    else
    {
        const float a = rmsCoefficient;
        const float b = 1.0f - a;
        float ms = meanSquare;
        for (int t = 0; t < n; ++t)
            ms = b * (x[t] * x[t]) + a * ms;
        meanSquare = ms;
    }
    return std::sqrt (meanSquare) * model->invNorm;
}

void WaveNetCPU::conditionLevels (ChannelState* const* states, const float* const* x, int numChannels, int n, float* levels) const noexcept
{
    // The interleaved loop runs only when both detectors are already seeded; otherwise each
    // channel goes through conditionLevel, which seeds it.
    if (numChannels == 2 && states[0]->meanSquare >= 0.0f && states[1]->meanSquare >= 0.0f)
    {
        // Both detectors running: their recursions interleave (each is one long dependency
        // chain), with each channel's arithmetic exactly as in conditionLevel.
        const float a = rmsCoefficient;
        const float b = 1.0f - a;
        float ms0 = states[0]->meanSquare, ms1 = states[1]->meanSquare;
        const float* x0 = x[0];
        const float* x1 = x[1];
        for (int t = 0; t < n; ++t)
        {
            ms0 = b * (x0[t] * x0[t]) + a * ms0;
            ms1 = b * (x1[t] * x1[t]) + a * ms1;
        }
        states[0]->meanSquare = ms0;
        states[1]->meanSquare = ms1;
        levels[0] = std::sqrt (ms0) * model->invNorm;
        levels[1] = std::sqrt (ms1) * model->invNorm;
        return;
    }
    for (int c = 0; c < numChannels; ++c)
        levels[c] = conditionLevel (states[c]->meanSquare, x[c], n);
}

// Clears pending state first, then clamps the input into netInput. The condition is measured once
// per chunk, so the FiLM scales and shifts stay constant over up to chunkCapacity frames.
void WaveNetCPU::processChunk (ChannelState* const* states, const float* const* in, float* const* out, int numCh, int n) noexcept
{
    for (int ch = 0; ch < numCh; ++ch)
        if (states[ch]->clearPending)
            clearState (*states[ch]);

    const float* x[2] = {};
    for (int ch = 0; ch < numCh; ++ch)
    {
        float* clamped = netInput[(std::size_t) ch].data();
        for (int t = 0; t < n; ++t)
            clamped[t] = clampInput (in[ch][t], inputLimit);
        x[ch] = clamped;
    }

    // One condition for the whole chunk: the FiLM scale and shift of every layer.
    float cond[2] = {};
    conditionLevels (states, x, numCh, n, cond);
    const WaveNetModel& m = *model;
    float gamma[2][L][C], beta[2][L][C];
    for (int ch = 0; ch < numCh; ++ch)
        for (int l = 0; l < L; ++l)
            for (int c = 0; c < C; ++c)
            {
                const auto g = (std::size_t) (l * C + c);
                // filmWeight and filmBias hold the L·C scales first and the L·C shifts after them.
                // Example: layer 1, channel 0 reads its scale at C and its shift at L·C + C.
                const auto b = (std::size_t) (L * C + l * C + c);
                gamma[ch][l][c] = m.filmWeight[g] * cond[ch] + m.filmBias[g];
                beta[ch][l][c] = m.filmWeight[b] * cond[ch] + m.filmBias[b];
            }

    // Slices of sliceFrames, the last one possibly shorter. The raw input goes along beside the
    // clamped one for the residual.
    for (int offset = 0; offset < n; offset += sliceFrames)
    {
        const int count = std::min (sliceFrames, n - offset);
        const float* xs[2] = { x[0] + offset, numCh > 1 ? x[1] + offset : nullptr };
        const float* raw[2] = { in[0] + offset, numCh > 1 ? in[1] + offset : nullptr };
        float* o[2] = { out[0] + offset, numCh > 1 ? out[1] + offset : nullptr };
        processSlice (states, xs, raw, o, numCh, count, gamma, beta);
    }
}

void WaveNetCPU::processSlice (ChannelState* const* states,
                               const float* const* x,
                               const float* const* raw,
                               float* const* out,
                               int numCh,
                               int n,
                               const float (*gamma)[L][C],
                               const float (*beta)[L][C]) noexcept
{
    // Layer 0's write position is not advanced here: the layer loop below reads this ring from
    // writeFrame[0] and stores the advanced position.
    const WaveNetModel& m = *model;

    // Input projection into layer 0's ring (in at most two runs: the ring may wrap once).
    for (int ch = 0; ch < numCh; ++ch)
    {
        float* ring = states[ch]->ring[0];
        const int frames = ringFrames[0];
        const int pos = states[ch]->writeFrame[0];
        const float* xs = x[ch];
        // Example: a ring of F frames with write position F − 10 and a 128-frame slice puts 10
        // frames at its end and 118 at its start. A ring of at least d + S frames keeps n below F,
        // so one wrap is the most there can be.
        const int first = std::min (n, frames - pos);
        for (int c = 0; c < C; ++c)
        {
            const float w = m.inputWeight[(std::size_t) c];
            const float b = m.inputBias[(std::size_t) c];
            float* plane = ring + (std::size_t) c * (std::size_t) (ringGuardFrames + frames);
            for (int t = 0; t < first; ++t)
                plane[pos + t] = w * (xs[t] * m.invNorm) + b;
            for (int t = first; t < n; ++t)
                plane[t - first] = w * (xs[t] * m.invNorm) + b;
        }
    }

    // Each layer writes its output where the next layer's input goes. A ring of at least d + S
    // frames holds the d frames of history and the slice; each of the C channels has a plane of
    // that many frames (after a guard, below). The kernel runs over pieces in which no ring
    // wraps: with slices of S frames, whole 16-frame groups on 64-byte boundaries. A dilation
    // that is not a whole number of groups would split them where its tap wraps; instead the
    // last d frames of each plane are copied into the guard in front of it, and the tap reads on
    // from there without wrapping.
    for (int l = 0; l < L; ++l)
    {
        const auto li = (std::size_t) l;
        const bool last = l + 1 == L;
        const int frames = ringFrames[li];
        const int stride = ringGuardFrames + frames;
        const int nextFrames = last ? 0 : ringFrames[li + 1];
        const int dilation = dilations[li];
        // Dilations that are whole multiples of ringAlignFrames keep groups aligned and wrap by
        // index; the others read through the guard.
        const bool guarded = dilation % ringAlignFrames != 0; // then dilation <= ringGuardFrames
        const int outStride = last ? sliceFrames : ringGuardFrames + nextFrames;
        const float* matrix = m.layers[li].convMatrix.data();
        const float* bias = m.layers[li].convBias.data();
        int cur[2] = {}, past[2] = {}, dst[2] = {};
        for (int ch = 0; ch < numCh; ++ch)
        {
            float* ring = states[ch]->ring[li];
            cur[ch] = states[ch]->writeFrame[li];
            if (guarded)
            {
                for (int c = 0; c < C; ++c)
                {
                    float* plane = ring + (std::size_t) c * (std::size_t) stride;
                    // This ring was already filled for this slice by the previous stage, so the
                    // guard receives the newest last d frames. Example: with the current frame at
                    // 0 and d = 6, past is -6 and reads the guard, which holds plane frames F − 6
                    // to F − 1.
                    std::copy (plane + frames - dilation, plane + frames, plane - dilation);
                }
                past[ch] = cur[ch] - dilation;
            }
            else
            {
                // Example: current 10, dilation 32, ring 256 frames gives past 234.
                past[ch] = cur[ch] >= dilation ? cur[ch] - dilation : cur[ch] + frames - dilation;
            }
            // The next layer reads its input from its own write position, so this layer writes
            // exactly there.
            dst[ch] = last ? 0 : states[ch]->writeFrame[li + 1];
        }

        for (int done = 0; done < n;)
        {
            int piece = n - done;
            for (int ch = 0; ch < numCh; ++ch)
            {
                // A piece ends where any read or write would wrap: the current run, the past run
                // when unguarded, or the destination in the next ring. A guarded past stays behind
                // the current run and needs no limit.
                piece = std::min (piece, frames - cur[ch]);
                if (!guarded)
                    piece = std::min (piece, frames - past[ch]);
                if (!last)
                    piece = std::min (piece, nextFrames - dst[ch]);
            }

            const float* pastRows[2] = {};
            const float* currentRows[2] = {};
            float* dest[2] = {};
            for (int ch = 0; ch < numCh; ++ch)
            {
                const float* ring = states[ch]->ring[li];
                pastRows[ch] = ring + past[ch];
                currentRows[ch] = ring + cur[ch];
                // The last layer writes into the per-channel output planes of sliceFrames each, at
                // the offset already done.
                dest[ch] = last ? lastLayerOut[(std::size_t) ch] + done : states[ch]->ring[li + 1] + dst[ch];
            }
            // The paired kernel is used only for two channels when the paired path was chosen;
            // otherwise the mono kernel runs once per channel.
            if (numCh == 2 && stereoKernel != nullptr)
            {
                const float* g[2] = { gamma[0][l], gamma[1][l] };
                const float* b[2] = { beta[0][l], beta[1][l] };
                stereoKernel (pastRows, currentRows, stride, dest, outStride, piece, matrix, bias, g, b);
            }
            else
            {
                for (int ch = 0; ch < numCh; ++ch)
                    kernel (pastRows[ch], currentRows[ch], stride, dest[ch], outStride, piece, matrix, bias, gamma[ch][l], beta[ch][l]);
            }

            done += piece;
            for (int ch = 0; ch < numCh; ++ch)
            {
                cur[ch] = cur[ch] + piece == frames ? 0 : cur[ch] + piece;
                if (guarded)
                    past[ch] = cur[ch] - dilation; // from the guard again once the ring wrapped
                else
                    past[ch] = past[ch] + piece == frames ? 0 : past[ch] + piece;
                if (!last)
                    dst[ch] = dst[ch] + piece == nextFrames ? 0 : dst[ch] + piece;
            }
        }
        // The previous stage wrote n frames from the old position, so the stored position advances
        // by n modulo the ring length.
        for (int ch = 0; ch < numCh; ++ch)
            states[ch]->writeFrame[li] = cur[ch];
    }

    // Output head and residual with the raw input: each frame's sum in channel order, run over
    // the slice a channel at a time.
    float head[sliceFrames];
    for (int ch = 0; ch < numCh; ++ch)
    {
        const float* h = lastLayerOut[(std::size_t) ch];
        for (int t = 0; t < n; ++t)
            head[t] = m.outBias;
        for (int c = 0; c < C; ++c)
        {
            const float w = m.outWeight[(std::size_t) c];
            const float* plane = h + c * sliceFrames;
            for (int t = 0; t < n; ++t)
                head[t] += w * plane[t];
        }
        const float* r = raw[ch];
        float* y = out[ch];
        // Output = ((outBias + Σ w_c·h_c)·normFactor + raw)·outputGain. The residual uses the
        // unclamped input, so clampInput affects only the network's path. Example: head 0.1,
        // normFactor 2, raw 0.3, outputGain 1 gives 0.5.
        for (int t = 0; t < n; ++t)
            y[t] = (head[t] * m.normFactor + r[t]) * m.outputGain;
    }
}

// Without a model, before prepare, or with a null buffer or n ≤ 0, it returns without writing out.
// Mono uses the first channel's state, the same one processStereo uses for the left channel.
void WaveNetCPU::processMono (const float* in, float* out, int n) noexcept OXLADE_NONBLOCKING
{
    if (model == nullptr || !prepared || n <= 0 || in == nullptr || out == nullptr)
        return;
    ChannelState* states[1] = { &state[0] };
    for (int offset = 0; offset < n; offset += chunkCapacity)
    {
        const int count = std::min (chunkCapacity, n - offset);
        const float* i[1] = { in + offset };
        float* o[1] = { out + offset };
        processChunk (states, i, o, 1, count);
    }
}

// Both channels are cut at the same chunk boundaries so each chunk runs them together, letting the
// paired kernel and the interleaved level detectors apply.
void WaveNetCPU::processStereo (const float* inL, const float* inR, float* outL, float* outR, int n) noexcept OXLADE_NONBLOCKING
{
    if (model == nullptr || !prepared || n <= 0 || inL == nullptr || inR == nullptr || outL == nullptr || outR == nullptr)
        return;
    ChannelState* states[2] = { &state[0], &state[1] };
    for (int offset = 0; offset < n; offset += chunkCapacity)
    {
        const int count = std::min (chunkCapacity, n - offset);
        const float* i[2] = { inL + offset, inR + offset };
        float* o[2] = { outL + offset, outR + offset };
        processChunk (states, i, o, 2, count);
    }
}
} // namespace oxlade
