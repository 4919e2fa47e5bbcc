#pragma once

// The factory preset bank: read-only starting points embedded in the plug-in. They sit in the
// preset selector under their own heading with ids of their own, between "Factory Default" (1)
// and "User Default" (1000), so the ids of the defaults and of the user's files are unchanged.
// Nothing of the bank is ever written to the preset folder.

#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

namespace oxlade
{
/** Selector id of the first factory preset; the bank's presets follow in its order. */
inline constexpr int firstFactoryPresetItemId = 101;

/** One preset of the bank. */
struct FactoryPreset
{
    juce::String name;
    juce::String summary; ///< what it does, in one line
    /** The preset's stated figure: the EQ curve of checkChannel at checkHz is checkDb. */
    double checkHz = 1000.0, checkDb = 0.0;
    int checkChannel = 0;
    /** The parameters it sets (ID, value as in a preset file); every other parameter is at its
        factory default. */
    std::vector<std::pair<juce::String, float>> values;
};

/** The bank, in selector order, decoded once from the embedded document. Empty in a build
    without resources. */
const std::vector<FactoryPreset>& factoryPresets();

/** The bank index of a selector id, or -1 when the id is not a factory preset's. */
int factoryPresetIndexForItemId (int itemId);

/** True when a preset name is one of the bank's (ignoring case and surrounding spaces): such
    a name is not available for the user's own files. */
bool isFactoryPresetName (const juce::String& name);

/** The message shown when a save picks a factory preset's name. */
juce::String factoryPresetNameMessage (const juce::String& name, bool japanese);

/** The parameter state a factory preset loads: a copy of the given state with every parameter
    at its default except the preset's own values. Parameters the preset names that do not
    exist are skipped. */
juce::ValueTree factoryPresetState (const FactoryPreset& preset, juce::AudioProcessorValueTreeState& parameters);
} // namespace oxlade
