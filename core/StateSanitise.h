#pragma once

// What a state, preset or slot brings is checked before it is used or saved: every number
// finite and in its range, only our own parameter entries, and a root of the parameter state's
// type. Files and hosts from elsewhere may carry anything.

#include <juce_audio_processors/juce_audio_processors.h>

namespace oxlade
{
/** Largest calibration offset the measurement writes, in dB either way. */
inline constexpr float refCalLimitDb = 24.0f;

/** The value a stored number stands for in the range [lo, hi]: clamped when it lies outside, the
    default when it is not a number at all. */
double sanitisedValue (double value, double lo, double hi, double defaultValue) noexcept;

/** A parameter state of type `rootType` holding one entry per parameter id the tree gives, in
    its order: the first entry of an id wins (a migrated state changes the first), entries of
    another type or an unknown id are dropped, every value is a finite number in its
    parameter's range (not a number: the default; outside it: clamped) and nothing but "id" and
    "value" is kept. Entries the tree does not have stay absent. */
juce::ValueTree sanitisedParameterState (const juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& parameters, const juce::Identifier& rootType);
/** For a parameter whose value has just become not a number: stores its default in the raw
    value the audio thread reads. Lock-free, any thread. */
void guardNotANumber (juce::AudioProcessorValueTreeState& parameters, const juce::String& id) noexcept;

/** True when any parameter's value is not a number. */
bool hasNotANumberValue (const juce::AudioProcessorValueTreeState& parameters) noexcept;

/** Sets every parameter whose value is not a number to its default, telling the host. Message
    thread. */
void repairNotANumberValues (juce::AudioProcessorValueTreeState& parameters);
} // namespace oxlade
