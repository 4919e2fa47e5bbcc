/*
 * Cleans parameter values from states and presets and repairs non-number values. sanitisedValue
 * clamps or defaults one number, sanitisedParameterState rebuilds a tree of entries through it,
 * and the two not-a-number helpers find and reset values through the processor's parameter list.
 */
#include "core/StateSanitise.h"

#include <cmath>
#include <set>

namespace oxlade
{
double sanitisedValue (double value, double lo, double hi, double defaultValue) noexcept
{
    if (std::isnan (value))
        return defaultValue;
    // Infinities are not NaN, so they clamp: +inf becomes hi and -inf becomes lo.
    return value < lo ? lo : (value > hi ? hi : value);
}

juce::ValueTree sanitisedParameterState (const juce::ValueTree& tree, const juce::AudioProcessorValueTreeState& parameters, const juce::Identifier& rootType)
{
    juce::ValueTree result (rootType);
    std::set<juce::String> seen;
    for (const auto& child : tree)
    {
        if (child.getType().toString() != "PARAM")
            continue;
        const auto id = child.getProperty ("id").toString();
        auto* parameter = parameters.getParameter (id);
        // set::insert reports false for an id already seen, so a later duplicate is skipped and
        // the first kept.
        if (parameter == nullptr || !seen.insert (id).second)
            continue;
        juce::ValueTree entry ("PARAM");
        entry.setProperty ("id", id, nullptr);
        // An entry without a value keeps only its id.
        if (child.hasProperty ("value"))
        {
            const auto& range = parameter->getNormalisableRange();
            // The default is held normalised, so it is converted into the range before it serves
            // as the fallback.
            const auto defaultValue = (double) range.convertFrom0to1 (parameter->getDefaultValue());
            const auto value = sanitisedValue ((double) child.getProperty ("value"), range.start, range.end, defaultValue);
            entry.setProperty ("value", (float) value, nullptr);
        }
        result.appendChild (entry, nullptr);
    }
    return result;
}
void guardNotANumber (juce::AudioProcessorValueTreeState& parameters, const juce::String& id) noexcept
{
    if (auto* parameter = parameters.getParameter (id))
        if (auto* raw = parameters.getRawParameterValue (id))
            raw->store (parameter->convertFrom0to1 (parameter->getDefaultValue()));
}

bool hasNotANumberValue (const juce::AudioProcessorValueTreeState& parameters) noexcept
{
    for (auto* parameter : parameters.processor.getParameters())
        if (std::isnan (parameter->getValue()))
            return true;
    return false;
}

void repairNotANumberValues (juce::AudioProcessorValueTreeState& parameters)
{
    for (auto* base : parameters.processor.getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (base))
            if (std::isnan (parameter->getValue()))
                parameter->setValueNotifyingHost (parameter->getDefaultValue());
}
} // namespace oxlade
