/*
 * Converts one or two channels by a rational factor L/M with a polyphase windowed-sinc filter.
 * configure designs the prototype (designPrototype using kaiserBeta and besselI0), splits it into
 * L phases, builds a reversed, zero-padded dot-product table and per-channel buffers, commits them
 * together and resets. filterChunk is the core: it lays the saved history and a new block side by
 * side, walks the output grid held in the phase accumulator and saves the newest inputs as
 * history; processUp returns its outputs directly, while processDown pushes them through a
 * circular FIFO and hands out exact counts. The skip functions move the same phase, count and FIFO
 * state without filtering; until configure succeeds, up_ is 0 and every process call does nothing.
 */
#include "dsp/RationalResampler.h"

#include <algorithm>
#include <cmath>

namespace oxlade
{
namespace
{
    constexpr double pi = 3.14159265358979323846;

    inline float finiteOrZero (float x) noexcept
    {
        return std::isfinite (x) ? x : 0.0f;
    }

    /** Four floats, unaligned; SSE on x86-64, NEON on 64-bit ARM. */
    typedef float Quad __attribute__ ((vector_size (16), aligned (4)));

    /** sum of c[j] * x[j] for j < length (a multiple of 4): four partial sums in the lanes,
        added pairwise at the end. */
    inline float dot (const float* c, const float* x, int length) noexcept
    {
        // The first product starts the accumulator, so length must be at least 4, which dotLength_
        // always is since T + 1 >= 2; the aligned(4) attribute allows unaligned loads.
        Quad acc = *reinterpret_cast<const Quad*> (c) * *reinterpret_cast<const Quad*> (x);
        for (int j = 4; j < length; j += 4)
            acc += *reinterpret_cast<const Quad*> (c + j) * *reinterpret_cast<const Quad*> (x + j);
        // The lanes are always added in this fixed order.
        return (acc[0] + acc[2]) + (acc[1] + acc[3]);
    }
} // namespace

double RationalResampler::kaiserBeta (double attenuationDb) noexcept
{
    const double a = attenuationDb;
    // Example: 100 dB gives 0.1102 * 91.3, about 10.06; below 21 dB beta 0 is a plain rectangular
    // window.
    if (a > 50.0)
        return 0.1102 * (a - 8.7);
    if (a >= 21.0)
        return 0.5842 * std::pow (a - 21.0, 0.4) + 0.07886 * (a - 21.0);
    return 0.0;
}

double RationalResampler::besselI0 (double x) noexcept
{
    const double q = 0.25 * x * x; // (x/2)^2
    double term = 1.0;
    double sum = 1.0;
    // Each term is the previous times q / k^2, i.e. q^k / (k!)^2; the sum stops once a term is
    // below 1e-18 of it, or after 63 terms.
    for (int k = 1; k < 64; ++k)
    {
        term *= q / (static_cast<double> (k) * static_cast<double> (k));
        sum += term;
        if (term < 1e-18 * sum)
            break;
    }
    return sum;
}

std::vector<double> RationalResampler::designPrototype (int up, int down, int tapsPerPhase, double attenuationDb)
{
    // K = L T, so the filter has K + 1 taps; e.g. L 160, T 32 gives 5121 taps centred at 2560.
    const std::int64_t k = static_cast<std::int64_t> (up) * tapsPerPhase;
    const std::int64_t half = k / 2;
    // Cutting at pi / max(L, M) removes both imaging on the way up and aliasing on the way down.
    const double wc = pi / static_cast<double> (std::max (up, down));
    const double beta = kaiserBeta (attenuationDb);
    const double i0Beta = besselI0 (beta);

    std::vector<double> h (static_cast<size_t> (k + 1));
    for (std::int64_t i = 0; i <= k; ++i)
    {
        const std::int64_t u = i - half;
        const double s = u == 0 ? wc / pi : std::sin (static_cast<double> (u) * wc) / (static_cast<double> (u) * pi);
        const double r = 2.0 * static_cast<double> (i) / static_cast<double> (k) - 1.0;
        // r runs from -1 to 1 across the taps; the max with 0 keeps rounding from taking a root of
        // a negative.
        const double w = besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Beta;
        // The gain L restores the level lost by inserting L - 1 zeros between inputs.
        h[static_cast<size_t> (i)] = static_cast<double> (up) * s * w;
    }
    return h;
}

bool RationalResampler::configure (int up,
                                   int down,
                                   int tapsPerPhase,
                                   double stopbandDb,
                                   int channels,
                                   int maxInputBlock,
                                   int initialPhase,
                                   int fifoPrefill)
{
    // Every check comes before any allocation, so a rejected call changes nothing.
    const bool valid = up >= 1 && up <= 65536 && down >= 1 && down <= 65536 && tapsPerPhase >= 1
                       && tapsPerPhase <= 1024 && channels >= 1 && channels <= 2 && maxInputBlock >= 1
                       && maxInputBlock <= (1 << 24) && initialPhase >= 0 && fifoPrefill >= 0
                       && fifoPrefill <= (1 << 24) && std::isfinite (stopbandDb);
    if (!valid)
        return false;

    // K + 1 = L T + 1 taps need T + 1 slots per phase; only phase 0 fills its last slot, the
    // others keep a zero.
    const int stride = tapsPerPhase + 1;
    const std::vector<double> h = designPrototype (up, down, tapsPerPhase, stopbandDb);
    std::vector<float> table (static_cast<size_t> (up) * static_cast<size_t> (stride), 0.0f);
    for (size_t i = 0; i < h.size(); ++i)
    {
        // Prototype tap i goes to phase i mod L, tap i / L; e.g. with L 160, i 5120 lands in phase
        // 0, tap 32.
        const size_t phase = i % static_cast<size_t> (up);
        const size_t tap = i / static_cast<size_t> (up);
        table[phase * static_cast<size_t> (stride) + tap] = static_cast<float> (h[i]);
    }

    const std::int64_t maxOut = static_cast<std::int64_t> (up) * maxInputBlock / down;
    const int capacity = static_cast<int> (fifoPrefill + maxOut + 6);
    const int tempSize = static_cast<int> (maxOut + 2);

    // The dot-product table: each phase reversed (oldest tap first) behind zeros up to a whole
    // number of vectors, so the taps run forward through memory alongside the inputs.
    const int dotLength = (stride + 3) / 4 * 4;
    std::vector<float> dotTable (static_cast<size_t> (up) * static_cast<size_t> (dotLength), 0.0f);
    for (int phase = 0; phase < up; ++phase)
        for (int tap = 0; tap < stride; ++tap)
            dotTable[static_cast<size_t> (phase * dotLength + dotLength - 1 - tap)] = table[static_cast<size_t> (phase * stride + tap)];

    // Built in locals and swapped in afterwards, so the members change only once every buffer
    // exists.
    std::vector<float> history[2], fifo[2], temp[2], work[2];
    for (int c = 0; c < channels; ++c)
    {
        history[c].assign (static_cast<size_t> (stride), 0.0f);
        fifo[c].assign (static_cast<size_t> (capacity), 0.0f);
        temp[c].assign (static_cast<size_t> (tempSize), 0.0f);
        // Room for the leading zeros, the T + 1 history samples and one full input chunk.
        work[c].assign (static_cast<size_t> (dotLength + maxInputBlock), 0.0f);
    }

    // Everything is built; commit.
    up_ = up;
    down_ = down;
    taps_ = tapsPerPhase;
    channels_ = channels;
    maxInput_ = maxInputBlock;
    initialPhase_ = initialPhase;
    prefill_ = fifoPrefill;
    capacity_ = capacity;
    dotLength_ = dotLength;
    table_.swap (table);
    dotTable_.swap (dotTable);
    // Swapping both slots leaves a channel that is no longer configured with empty buffers.
    for (int c = 0; c < 2; ++c)
    {
        work_[c].swap (work[c]);
        history_[c].swap (history[c]);
        fifo_[c].swap (fifo[c]);
        temp_[c].swap (temp[c]);
    }
    reset();
    return true;
}

void RationalResampler::reset() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        std::fill (history_[c].begin(), history_[c].end(), 0.0f);
        std::fill (fifo_[c].begin(), fifo_[c].end(), 0.0f);
    }
    // The FIFO starts holding prefill zeros, read from slot 0 and written right after them.
    available_ = capacity_ > 0 ? std::min (prefill_, capacity_) : 0;
    readPos_ = 0;
    writePos_ = capacity_ > 0 ? prefill_ % capacity_ : 0;
    inputCount_ = 0;
    phaseAcc_ = initialPhase_;
}

int RationalResampler::maxOutputFor (int numInput) const noexcept
{
    if (up_ <= 0 || numInput <= 0)
        return 0;
    // The + 1 covers a grid point that the starting phase lets fall inside the block: 147 inputs
    // at 160/147 can give 161 outputs.
    return static_cast<int> (static_cast<std::int64_t> (numInput) * up_ / down_ + 1);
}

float RationalResampler::coefficient (int phase, int tap) const noexcept
{
    if (phase < 0 || phase >= up_ || tap < 0 || tap > taps_)
        return 0.0f;
    return table_[static_cast<size_t> (phase) * static_cast<size_t> (taps_ + 1) + static_cast<size_t> (tap)];
}

int RationalResampler::filterChunk (const float* const* input, int numInput, float* const* output) noexcept
{
    const int stride = taps_ + 1;
    const int length = dotLength_;
    // The accumulator counts 1/L input steps: e.g. 300 with L 160 is input 1, phase 140.
    const std::int64_t startIndex = phaseAcc_ / up_;
    const int startPhase = static_cast<int> (phaseAcc_ % up_);

    // Per channel: the zeros in front of the history stay zero; the history and the new block follow.
    const float* w[2] = {};
    for (int c = 0; c < channels_; ++c)
    {
        // History sits so that the window of length values ending at new input rel starts at w +
        // rel + 1; the zero coefficients at the front of each phase meet the leading zero slots.
        float* h = work_[c].data() + (length - stride);
        std::copy (history_[c].begin(), history_[c].end(), h);
        const float* in = input[c];
        for (int i = 0; i < numInput; ++i)
            h[stride + i] = finiteOrZero (in[i]);
        w[c] = work_[c].data();
    }

    // rel: index of the newest input the output needs, relative to the first new input (always
    // >= 0); the window of `length` inputs ending there starts at w + rel + 1. Both channels share
    // the phase walk and the coefficients.
    std::int64_t rel = startIndex - inputCount_;
    int phase = startPhase;
    int count = 0;
    const float* table = dotTable_.data();
    if (channels_ == 2)
    {
        float* out0 = output[0];
        float* out1 = output[1];
        // The walk stops at the first output that needs an input not yet given.
        while (rel < numInput)
        {
            const float* coeffs = table + static_cast<size_t> (phase) * static_cast<size_t> (length);
            out0[count] = dot (coeffs, w[0] + rel + 1, length);
            out1[count] = dot (coeffs, w[1] + rel + 1, length);
            ++count;
            // Each output moves the grid by M/L inputs; e.g. L 160, M 147: phase 100 becomes 247,
            // so rel steps by 1 and phase becomes 87. Factors with M > 2L can step rel by more
            // than 1.
            phase += down_;
            if (phase >= up_)
            {
                rel += phase / up_;
                phase %= up_;
            }
        }
    }
    else
    {
        float* out0 = output[0];
        while (rel < numInput)
        {
            out0[count++] = dot (table + static_cast<size_t> (phase) * static_cast<size_t> (length), w[0] + rel + 1, length);
            phase += down_;
            if (phase >= up_)
            {
                rel += phase / up_;
                phase %= up_;
            }
        }
    }

    for (int c = 0; c < channels_; ++c)
    {
        const float* h = work_[c].data() + (length - stride);
        // The last T + 1 values of history plus block become the next chunk's history.
        std::copy (h + numInput, h + numInput + stride, history_[c].begin());
    }

    // Converts the block-relative position back to an absolute one before the count moves on.
    phaseAcc_ = (inputCount_ + rel) * up_ + phase;
    inputCount_ += numInput;
    return count;
}

int RationalResampler::processUp (const float* const* input, int numInput, float* const* output) noexcept OXLADE_NONBLOCKING
{
    if (up_ <= 0 || numInput <= 0)
        return 0;

    const float* in[2] = {};
    float* out[2] = {};
    int total = 0;
    // Chunks of at most maxInput_ keep within the work buffers; outputs are appended at total.
    for (int offset = 0; offset < numInput; offset += maxInput_)
    {
        const int n = std::min (maxInput_, numInput - offset);
        for (int c = 0; c < channels_; ++c)
        {
            in[c] = input[c] + offset;
            out[c] = output[c] + total;
        }
        total += filterChunk (in, n, out);
    }
    return total;
}

void RationalResampler::pushToFifo (int count) noexcept
{
    int skip = 0;
    // Only the newest capacity_ outputs can be kept, so the oldest are skipped.
    if (count > capacity_)
    {
        skip = count - capacity_;
        count = capacity_;
    }
    const int overflow = available_ + count - capacity_;
    // Dropping the oldest samples by moving the read position makes room for the new ones.
    if (overflow > 0)
    {
        readPos_ = (readPos_ + overflow) % capacity_;
        available_ -= overflow;
    }

    for (int c = 0; c < channels_; ++c)
    {
        const float* src = temp_[c].data() + skip;
        float* fifo = fifo_[c].data();
        // Two copies split the write where it wraps round the end of the ring.
        const int first = std::min (count, capacity_ - writePos_);
        std::copy (src, src + first, fifo + writePos_);
        std::copy (src + first, src + count, fifo);
    }
    writePos_ = (writePos_ + count) % capacity_;
    available_ += count;
}

bool RationalResampler::processDown (const float* const* input, int numInput, float* const* output, int required) noexcept OXLADE_NONBLOCKING
{
    if (up_ <= 0)
        return false;

    const float* in[2] = {};
    float* tmp[2] = { temp_[0].data(), temp_[1].data() };
    for (int offset = 0; offset < numInput; offset += maxInput_)
    {
        const int n = std::min (maxInput_, numInput - offset);
        for (int c = 0; c < channels_; ++c)
            in[c] = input[c] + offset;
        // Each chunk is filtered into temp_ before entering the FIFO.
        pushToFifo (filterChunk (in, n, tmp));
    }

    // With nothing required the call only fills the FIFO.
    if (required <= 0)
        return true;

    // On underrun the FIFO is left untouched, so its samples are kept for a later call.
    if (available_ < required)
    {
        for (int c = 0; c < channels_; ++c)
            std::fill (output[c], output[c] + required, 0.0f);
        return false;
    }

    for (int c = 0; c < channels_; ++c)
    {
        const float* fifo = fifo_[c].data();
        const int first = std::min (required, capacity_ - readPos_);
        std::copy (fifo + readPos_, fifo + readPos_ + first, output[c]);
        std::copy (fifo, fifo + (required - first), output[c] + first);
    }
    readPos_ = (readPos_ + required) % capacity_;
    available_ -= required;
    return true;
}
} // namespace oxlade

namespace oxlade
{
int RationalResampler::skipPhase (int numInput) noexcept
{
    // Output k reads input floor ((phaseAcc + k M) / L); it is produced once that input is in.
    const std::int64_t end = (inputCount_ + numInput) * up_;
    // Counts grid points phaseAcc + k M below end, rounding up: e.g. phaseAcc 0, L 160, M 147, 147
    // inputs gives ceil(23520 / 147) = 160.
    const std::int64_t count = end > phaseAcc_ ? (end - phaseAcc_ + down_ - 1) / down_ : 0;
    phaseAcc_ += count * down_;
    inputCount_ += numInput;
    for (int c = 0; c < channels_; ++c)
        std::fill (history_[c].begin(), history_[c].end(), history_[c].back());
    return (int) count;
}

int RationalResampler::skipSteadyUp (int numInput) noexcept
{
    return up_ > 0 && numInput > 0 ? skipPhase (numInput) : 0;
}

void RationalResampler::skipSteadyDown (int numInput, int required) noexcept
{
    if (up_ <= 0 || capacity_ <= 0)
        return;
    // More outputs than the FIFO holds would overwrite themselves, so the count is capped at its
    // capacity.
    const int count = numInput > 0 ? std::min (skipPhase (numInput), capacity_) : 0;

    // The FIFO receives `count` more of its newest sample, as pushToFifo would place them.
    const int overflow = available_ + count - capacity_;
    if (overflow > 0)
    {
        readPos_ = (readPos_ + overflow) % capacity_;
        available_ -= overflow;
    }
    // The slot just before the write position holds the newest sample, wrapping to capacity_ - 1
    // when writePos_ is 0.
    const int last = (writePos_ + capacity_ - 1) % capacity_;
    for (int c = 0; c < channels_; ++c)
    {
        float* fifo = fifo_[c].data();
        const float v = fifo[last];
        for (int i = 0, w = writePos_; i < count; ++i, w = (w + 1 == capacity_ ? 0 : w + 1))
            fifo[w] = v;
    }
    writePos_ = (writePos_ + count) % capacity_;
    available_ += count;

    // As in processDown, nothing is taken when the FIFO holds fewer than required.
    if (required > 0 && available_ >= required)
    {
        readPos_ = (readPos_ + required) % capacity_;
        available_ -= required;
    }
}
} // namespace oxlade
