#pragma once

#include "core/ChainSettings.h"

#include <array>
#include <atomic>
#include <juce_audio_processors/juce_audio_processors.h>

namespace oxlade
{
/** Typed pointers to the raw values of the parameters the audio thread reads, looked up once so
    the hot path never searches the parameter tree. */
struct RawParameters
{
    explicit RawParameters (juce::AudioProcessorValueTreeState& parameters);

    /** EQ in, link and shelf/bell, with the "B" set following the first while linked. */
    EqStructure readEqStructure() const noexcept;

    std::atomic<float>*bypass = nullptr, *polarity = nullptr, *drive = nullptr, *analogExpansion = nullptr, *lecfFreq = nullptr;
    std::atomic<float>*eqOn = nullptr, *eqOnB = nullptr, *stereoLink = nullptr, *unityGain = nullptr, *fltr = nullptr;
    std::atomic<float>*mode = nullptr, *hybridMode = nullptr, *clipper = nullptr, *clipperDrive = nullptr, *msStereoMode = nullptr, *oversample = nullptr;
    std::atomic<float>*inputTrim = nullptr, *outputTrim = nullptr, *refCal = nullptr;

    // The bands, indexed LF, LMF, HMF, HF; Q only for the mid bands.
    std::array<std::atomic<float>*, 4> frequency{}, gain{}, q{}, frequencyB{}, gainB{}, qB{};
    std::atomic<float>*lfShelf = nullptr, *hfShelf = nullptr, *lfShelfB = nullptr, *hfShelfB = nullptr;
    std::atomic<float>*styleA = nullptr, *contQ = nullptr;
};
} // namespace oxlade
