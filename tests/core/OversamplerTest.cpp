// The chain's oversamplers against juce::dsp::Oversampling<float> (half-band polyphase IIR,
// maximum quality), which they replace: to the bit, both directions, one and two channels, any
// block sizes, a reset, a NaN, and decays through JUCE's flush of near-zero section states.

#include "core/Chain.h"
#include "dsp/HalfBandOversampler.h"

#include <gtest/gtest.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
/** Bit patterns, so that NaN compares equal to the same NaN. */
bool sameBits (const float* a, const float* b, int n)
{
    return std::memcmp (a, b, sizeof (float) * (size_t) n) == 0;
}

/** What the chain does between the two directions: a nonlinearity in place. */
void shape (float* x, int n)
{
    for (int i = 0; i < n; ++i)
        x[i] = x[i] - 0.2f * x[i] * std::fabs (x[i]);
}
} // namespace

TEST (Oversampler, ComputesWhatJucesHalfBandOversamplingComputes)
{
    constexpr int maxBlock = 512;
    const int blocks[] = { 1, 7, 64, 333, 512, 2, 100, 511 };
    for (int order : { 1, 2 })
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE ("x" + std::to_string (1 << order) + ", " + std::to_string (channels) + " channel(s)");
            using JuceOversampling = juce::dsp::Oversampling<float>;
            JuceOversampling reference (2, (size_t) order, JuceOversampling::filterHalfBandPolyphaseIIR, true, false);
            reference.initProcessing ((size_t) maxBlock);
            oxlade::HalfBandOversampler ours;
            ours.prepare (oxlade::designOversamplerStages (order), maxBlock);
            ASSERT_EQ (ours.getFactor(), 1 << order);

            // Noise with bursts, then silence long enough for the section states to decay
            // through the flush threshold, then a NaN, then noise again.
            std::mt19937 random (17u + (unsigned) (order * 2 + channels));
            std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
            const int total = 20000;
            std::vector<float> input[2];
            for (auto& ch : input)
            {
                ch.resize ((size_t) total);
                for (int i = 0; i < total; ++i)
                    ch[(size_t) i] = i < 4000 ? noise (random) * (i % 1000 < 300 ? 1.0f : 0.01f) : (i < 14000 ? 0.0f : 0.3f * noise (random));
            }
            input[channels - 1][15000] = std::numeric_limits<float>::quiet_NaN();

            std::vector<float> theirs[2], mine[2];
            for (int c = 0; c < 2; ++c)
                theirs[c] = mine[c] = input[c];
            int pos = 0, k = 0, mismatchedUp = 0, mismatchedDown = 0;
            while (pos < total)
            {
                const int n = std::min (blocks[k++ % 8], total - pos);
                if (k == 20)
                {
                    reference.reset();
                    ours.reset();
                }
                float* theirPtrs[2] = { theirs[0].data() + pos, theirs[1].data() + pos };
                juce::dsp::AudioBlock<float> block (theirPtrs, (size_t) channels, (size_t) n);
                auto up = reference.processSamplesUp (block);
                float* myPtrs[2] = { mine[0].data() + pos, mine[1].data() + pos };
                ours.processUp (myPtrs, channels, n);
                const int upLength = n << order;
                ASSERT_EQ ((int) up.getNumSamples(), upLength);
                for (int c = 0; c < channels; ++c)
                {
                    mismatchedUp += sameBits (up.getChannelPointer ((size_t) c), ours.getUpChannel (c), upLength) ? 0 : 1;
                    shape (up.getChannelPointer ((size_t) c), upLength);
                    shape (ours.getUpChannel (c), upLength);
                }
                reference.processSamplesDown (block);
                ours.processDown (myPtrs, channels, n);
                for (int c = 0; c < channels; ++c)
                    mismatchedDown += sameBits (theirPtrs[c], myPtrs[c], n) ? 0 : 1;
                pos += n;
            }
            EXPECT_EQ (mismatchedUp, 0);
            EXPECT_EQ (mismatchedDown, 0);
            // The run reached the flush (long silence) and the NaN did not stay in the state.
            EXPECT_TRUE (std::isfinite (mine[channels - 1][total - 1]));
        }
}
