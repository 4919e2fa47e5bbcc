#pragma once

// What the processor benchmarks share: settings given as the parameters' own text, a processor
// made as the tests and the renderer make one, and precomputed input blocks.

#include "core/OxladeEQProcessor.h"

#include <cstring>
#include <memory>
#include <vector>

namespace oxlade::bench
{
struct Setting
{
    const char* id;
    const char* text;
};

/** A stereo processor with no user default preset read or written and no update check, the
    settings applied through their text, prepared for the rate and block size. */
inline std::unique_ptr<OxladeEQProcessor> makePreparedProcessor (const std::vector<Setting>& settings, double rate, int block)
{
    auto processor = std::make_unique<OxladeEQProcessor> (InstanceOptions{ false, false });
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor->setBusesLayout (layout);
    for (const auto& s : settings)
        if (auto* p = processor->parameters.getParameter (s.id))
            p->setValueNotifyingHost (p->getValueForText (s.text));
    processor->setRateAndBufferSizeDetails (rate, block);
    processor->prepareToPlay (rate, block);
    return processor;
}

/** Stereo blocks of noise (or of digital silence), precomputed, so that no processor ever
    reprocesses its own output. */
class NoiseTable
{
public:
    static constexpr int blocks = 64;

    explicit NoiseTable (int blockSize, bool silent = false)
        : block (blockSize)
        , samples ((size_t) (2 * blocks * blockSize))
    {
        juce::Random random (1);
        for (auto& v : samples)
            v = silent ? 0.0f : random.nextFloat() - 0.5f;
    }

    /** Copies block number index (taken round the table) into the buffer's two channels. */
    void fill (juce::AudioBuffer<float>& buffer, int index) const
    {
        const int b = index % blocks;
        for (int ch = 0; ch < 2; ++ch)
            std::memcpy (buffer.getWritePointer (ch), samples.data() + (size_t) ((2 * b + ch) * block), sizeof (float) * (size_t) block);
    }

private:
    int block;
    std::vector<float> samples;
};
} // namespace oxlade::bench
