// The factory preset bank: decoding the embedded document, the selector ids, the name check that
// keeps the bank read-only, and the processor's load of one preset.

#include "core/FactoryPresets.h"

#include "core/OxladeEQProcessor.h"
#include "core/Resources.h"

namespace oxlade
{
namespace
{
    const juce::StringArray factoryPresetProtectedIds{ ParamID::oversample, ParamID::presetAB, ParamID::bypass };

    std::vector<FactoryPreset> decodeBank()
    {
        std::vector<FactoryPreset> bank;
        // A missing resource or a document that does not parse gives an empty bank: every selector
        // id then maps to -1, and no name is reserved.
        const auto resource = getEmbeddedResource ("factory_presets_xml");
        if (resource.data == nullptr)
            return bank;
        const auto xml = juce::parseXML (juce::String::fromUTF8 (resource.data, (int) resource.size));
        if (xml == nullptr)
            return bank;
        for (auto* element : xml->getChildWithTagNameIterator ("Preset"))
        {
            FactoryPreset preset;
            preset.name = element->getStringAttribute ("name");
            preset.summary = element->getStringAttribute ("summary");
            // A preset without check attributes states 0 dB at 1000 Hz on channel 0.
            preset.checkHz = element->getDoubleAttribute ("checkHz", 1000.0);
            preset.checkDb = element->getDoubleAttribute ("checkDb", 0.0);
            preset.checkChannel = element->getIntAttribute ("checkChannel", 0);
            for (auto* param : element->getChildWithTagNameIterator ("PARAM"))
                preset.values.emplace_back (param->getStringAttribute ("id"), (float) param->getDoubleAttribute ("value"));
            // Nameless presets are dropped, so selector ids count only the named ones, in document
            // order.
            if (preset.name.isNotEmpty())
                bank.push_back (std::move (preset));
        }
        return bank;
    }
} // namespace

const std::vector<FactoryPreset>& factoryPresets()
{
    // A function-local static, decoded on the first call (its initialisation is thread-safe) and
    // shared by every later call.
    static const std::vector<FactoryPreset> bank = decodeBank();
    return bank;
}

int factoryPresetIndexForItemId (int itemId)
{
    // With a first id of 101 and a bank of 5, id 103 gives index 2, while ids 106 and 100 give -1.
    const int index = itemId - firstFactoryPresetItemId;
    return index >= 0 && index < (int) factoryPresets().size() ? index : -1;
}

bool isFactoryPresetName (const juce::String& name)
{
    // Only the given name is trimmed, so " warm " matches a preset stored as "Warm".
    const auto trimmed = name.trim();
    for (const auto& preset : factoryPresets())
        if (preset.name.equalsIgnoreCase (trimmed))
            return true;
    return false;
}

juce::String factoryPresetNameMessage (const juce::String& name, bool japanese)
{
    if (japanese)
        return juce::String (juce::CharPointer_UTF8 ("「")) + name + juce::String (juce::CharPointer_UTF8 ("」はファクトリープリセットの名前です。\n\n別の名前を選んでください。"));
    return "\"" + name + "\" is the name of a factory preset, which cannot be replaced.\n\nPlease choose another name.";
}

juce::ValueTree factoryPresetState (const FactoryPreset& preset, juce::AudioProcessorValueTreeState& parameters)
{
    auto tree = parameters.copyState();
    // The root's own properties are dropped, and every parameter child is reset to its default in
    // plain units, so no current value survives.
    tree.removeAllProperties (nullptr);
    for (auto child : tree)
        if (auto* p = parameters.getParameter (child.getProperty ("id").toString()))
            child.setProperty ("value", p->convertFrom0to1 (p->getDefaultValue()), nullptr);
    for (const auto& [id, value] : preset.values)
        if (auto child = tree.getChildWithProperty ("id", id); child.isValid() && parameters.getParameter (id) != nullptr)
            child.setProperty ("value", value, nullptr);
    return tree;
}

//==============================================================================
bool OxladeEQProcessor::loadFactoryPreset (int index)
{
    const auto& bank = factoryPresets();
    // An index outside the bank returns false and leaves the state as it was.
    if (index < 0 || index >= (int) bank.size())
        return false;
    auto tree = factoryPresetState (bank[(size_t) index], parameters);
    const juce::ScopedLock sl (stateLock);
    const WholesaleChange wholesale (*this);
    replaceParameterState (tree, factoryPresetProtectedIds);
    return true;
}
} // namespace oxlade
