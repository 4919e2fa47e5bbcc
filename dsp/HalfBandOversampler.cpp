/*
 * Changes the sample rate of up to two channels by powers of two through a chain of half-band
 * stages, each made of two branches of first-order all-pass sections. processUp runs the stages in
 * order, and each one doubles the frame count into its own buffer, so the oversampled signal ends
 * in the last stage's buffer. processDown runs the stages in reverse: each halves the frame count
 * into the previous stage's buffer, and the first writes into the caller's output. prepare must
 * size the buffers first. On x86-64, stereo stages of at most 32 sections run both channels in one
 * SSE register.
 */
#include "dsp/HalfBandOversampler.h"

#include <algorithm>
#include <utility>

#if defined(__x86_64__) || defined(_M_X64)
#include <emmintrin.h>
#define OXLADE_HALFBAND_SSE 1
#endif

namespace oxlade
{
namespace
{
    /** The section-state flush JUCE applies after each stage and block on x86. */
    inline void flushNearZero (std::vector<float>& states) noexcept
    {
        // The negated test also catches NaN, because every comparison with NaN is false, so a
        // non-finite state is reset to zero as well as a tiny one.
        for (float& x : states)
            if (!(x < -1.0e-8f || x > 1.0e-8f))
                x = 0.0f;
    }

    /** One first-order all-pass section on one sample: out = a x + s, s' = x - a out. */
    inline float section (float a, float& s, float x) noexcept
    {
        // Transfer function (a + z^-1) / (1 + a z^-1): unity magnitude at every frequency, with
        // the phase set by a.
        const float out = a * x + s;
        s = x - a * out;
        return out;
    }

    inline float cascade (const float* a, float* s, int from, int to, float x) noexcept
    {
        // Runs sections from..to-1 in series; a and s share indices, so one state array serves
        // both branches of a stage.
        for (int k = from; k < to; ++k)
            x = section (a[k], s[k], x);
        return x;
    }

#if OXLADE_HALFBAND_SSE
    /** The same section on two channels at once (lanes 0 and 1; the upper lanes idle). */
    inline __m128 cascadePair (const float* a, __m128* s, int from, int to, __m128 x) noexcept
    {
        for (int k = from; k < to; ++k)
        {
            const __m128 alpha = _mm_set1_ps (a[k]);
            const __m128 out = _mm_add_ps (_mm_mul_ps (alpha, x), s[k]);
            s[k] = _mm_sub_ps (x, _mm_mul_ps (alpha, out));
            x = out;
        }
        return x;
    }

    // Lane 0 holds the left sample, lane 1 the right, and the upper two lanes are zero; storePair
    // writes lanes 0 and 1 back.
    inline __m128 loadPair (const float* left, const float* right) noexcept { return _mm_unpacklo_ps (_mm_load_ss (left), _mm_load_ss (right)); }

    inline void storePair (__m128 v, float* left, float* right) noexcept
    {
        _mm_store_ss (left, v);
        _mm_store_ss (right, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    }

    constexpr int maxSections = 32; // more run one channel at a time

    /** Both channels' section states side by side for the length of a block. */
    struct PairStates
    {
        __m128 s[maxSections];
        std::vector<float>* source[2];
        int count;

        // The left vector's size sets count, so the right vector must be at least as long and
        // count at most maxSections.
        PairStates (std::vector<float>& left, std::vector<float>& right) noexcept
            : source{ &left, &right }
            , count ((int) left.size())
        {
            for (int k = 0; k < count; ++k)
                s[k] = loadPair (&left[(std::size_t) k], &right[(std::size_t) k]);
        }

        // Writing the states back on destruction keeps the vectors current once the object leaves
        // scope.
        ~PairStates()
        {
            for (int k = 0; k < count; ++k)
                storePair (s[k], &(*source[0])[(std::size_t) k], &(*source[1])[(std::size_t) k]);
        }
    };
#endif
} // namespace

void HalfBandOversampler::prepare (std::vector<Stage> newStages, int maxInputFrames)
{
    // Clearing first means resize builds every stage afresh instead of keeping old ones.
    stages.clear();
    stages.resize (newStages.size());
    // Stage i's buffers hold maxInputFrames × 2^(i+1) frames, its output length, with at least one
    // input frame; 256 input frames and two stages give 512 and 1024.
    int frames = std::max (1, maxInputFrames);
    for (std::size_t i = 0; i < newStages.size(); ++i)
    {
        auto& s = stages[i];
        s.coefficients = std::move (newStages[i]);
        // The first ceil(size/2) sections form the direct branch and the rest the delayed branch:
        // 5 sections give 3 and 2.
        s.directUp = (int) (s.coefficients.up.size() - s.coefficients.up.size() / 2);
        s.directDown = (int) (s.coefficients.down.size() - s.coefficients.down.size() / 2);
        frames *= 2;
        for (int c = 0; c < 2; ++c)
        {
            s.up[c].assign (s.coefficients.up.size(), 0.0f);
            s.down[c].assign (s.coefficients.down.size(), 0.0f);
            s.buffer[c].assign ((std::size_t) frames, 0.0f);
        }
    }
    // Besides the section states, clears the delayed-branch sample carried between blocks, which
    // the loop above does not set.
    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& s : stages)
        for (int c = 0; c < 2; ++c)
        {
            std::fill (s.up[c].begin(), s.up[c].end(), 0.0f);
            std::fill (s.down[c].begin(), s.down[c].end(), 0.0f);
            s.delay[c] = 0.0f;
        }
}

void HalfBandOversampler::runUp (StageState& s, const float* const* in, int numChannels, int n) noexcept
{
    const float* a = s.coefficients.up.data();
    const int total = (int) s.coefficients.up.size();
    const int direct = s.directUp;
#if OXLADE_HALFBAND_SSE
    // The pair path needs both channels and states that fit PairStates' fixed array; otherwise the
    // channels run one at a time.
    if (numChannels == 2 && total <= maxSections)
    {
        PairStates st (s.up[0], s.up[1]);
        const float* inL = in[0];
        const float* inR = in[1];
        float* outL = s.buffer[0].data();
        float* outR = s.buffer[1].data();
        for (int i = 0; i < n; ++i)
        {
            const __m128 x = loadPair (inL + i, inR + i);
            // Each input sample feeds both branches: the direct branch gives the even output
            // sample and the delayed branch the odd one.
            storePair (cascadePair (a, st.s, 0, direct, x), outL + 2 * i, outR + 2 * i);
            storePair (cascadePair (a, st.s, direct, total, x), outL + 2 * i + 1, outR + 2 * i + 1);
        }
    }
    else
#endif
    {
        for (int c = 0; c < numChannels; ++c)
        {
            float* states = s.up[c].data();
            float* out = s.buffer[c].data();
            for (int i = 0; i < n; ++i)
            {
                out[2 * i] = cascade (a, states, 0, direct, in[c][i]);
                out[2 * i + 1] = cascade (a, states, direct, total, in[c][i]);
            }
        }
    }
    // Runs after PairStates has written its states back at the end of its scope; both channels are
    // flushed even for a mono block.
    for (int c = 0; c < 2; ++c)
        flushNearZero (s.up[c]);
}

void HalfBandOversampler::runDown (StageState& s, float* const* out, int numChannels, int n) noexcept
{
    const float* a = s.coefficients.down.data();
    const int total = (int) s.coefficients.down.size();
    const int direct = s.directDown;
#if OXLADE_HALFBAND_SSE
    if (numChannels == 2 && total <= maxSections)
    {
        PairStates st (s.down[0], s.down[1]);
        const float* inL = s.buffer[0].data();
        const float* inR = s.buffer[1].data();
        float* outL = out[0];
        float* outR = out[1];
        const __m128 half = _mm_set1_ps (0.5f);
        __m128 delay = _mm_unpacklo_ps (_mm_set_ss (s.delay[0]), _mm_set_ss (s.delay[1]));
        for (int i = 0; i < n; ++i)
        {
            const __m128 directOut = cascadePair (a, st.s, 0, direct, loadPair (inL + 2 * i, inR + 2 * i));
            const __m128 delayedOut = cascadePair (a, st.s, direct, total, loadPair (inL + 2 * i + 1, inR + 2 * i + 1));
            // Output i averages the delayed branch's output for the previous odd input with the
            // direct branch's output for the current even one; a block's first sample uses the
            // value saved from the last block.
            storePair (_mm_mul_ps (_mm_add_ps (delay, directOut), half), outL + i, outR + i);
            delay = delayedOut;
        }
        storePair (delay, &s.delay[0], &s.delay[1]);
    }
    else
#endif
    {
        for (int c = 0; c < numChannels; ++c)
        {
            float* states = s.down[c].data();
            const float* in = s.buffer[c].data();
            float delay = s.delay[c];
            for (int i = 0; i < n; ++i)
            {
                const float directOut = cascade (a, states, 0, direct, in[2 * i]);
                const float delayedOut = cascade (a, states, direct, total, in[2 * i + 1]);
                out[c][i] = (delay + directOut) * 0.5f;
                delay = delayedOut;
            }
            s.delay[c] = delay;
        }
    }
    for (int c = 0; c < 2; ++c)
        flushNearZero (s.down[c]);
}

void HalfBandOversampler::processUp (const float* const* input, int numChannels, int n) noexcept OXLADE_NONBLOCKING
{
    const int channels = std::min (numChannels, 2);
    // A mono block leaves in[1] null, and runUp then touches channel 0 only.
    const float* in[2] = { input[0], channels > 1 ? input[1] : nullptr };
    for (auto& s : stages)
    {
        runUp (s, in, channels, n);
        // Later stages read the previous stage's buffer at twice the frame count.
        in[0] = s.buffer[0].data();
        in[1] = s.buffer[1].data();
        n *= 2;
    }
}

void HalfBandOversampler::processDown (float* const* output, int numChannels, int n) noexcept OXLADE_NONBLOCKING
{
    const int channels = std::min (numChannels, 2);
    // The last stage writes into the buffer of the one before it, the first into the output.
    int frames = n * getFactor() / 2;
    // Visits the stages from the last down to the second; with a single stage the loop is skipped
    // and only the first-stage call below runs.
    for (std::size_t i = stages.size(); i-- > 1;)
    {
        float* dest[2] = { stages[i - 1].buffer[0].data(), stages[i - 1].buffer[1].data() };
        runDown (stages[i], dest, channels, frames);
        frames /= 2;
    }
    if (!stages.empty())
        runDown (stages.front(), output, channels, n);
}
} // namespace oxlade
