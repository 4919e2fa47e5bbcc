// The factory preset bank: every preset loads from the selector, keeps what a preset load keeps,
// round-trips through the host state and a preset file, and its EQ curve shows the figure its
// description states; a save under a factory preset's name is refused and the user's own files
// keep their places.

#include "core/FactoryPresets.h"
#include "ProcessorFixture.h"
#include "core/PresetFiles.h"

#include <map>

using namespace oxlade;
using namespace oxlade::test;

namespace
{
std::map<juce::String, float> allValues (OxladeEQProcessor& p)
{
    std::map<juce::String, float> values;
    for (auto* base : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (base))
            values[r->getParameterID()] = p.parameters.getRawParameterValue (r->getParameterID())->load();
    return values;
}

float defaultOf (OxladeEQProcessor& p, const juce::String& id)
{
    auto* r = p.parameters.getParameter (id);
    return r->convertFrom0to1 (r->getDefaultValue());
}

/** The EQ curve's level at one frequency, as the curve view and `oxlade-render --response` read it. */
double curveDb (OxladeEQProcessor& p, double hz, int channel)
{
    float db = 0.0f;
    p.getEqEngine().getMagnitudeResponseDb (&db, &hz, 1, channel);
    return db;
}

// The figures each preset's description states (the manual's preset table), written out here on
// their own: a changed bank must be changed in the manual too.
struct StatedFigure
{
    const char* name;
    double hz, db;
    int channel;
};
const StatedFigure statedFigures[] = {
    { "Vocal Presence", 3000.0, 4.0, 0 },
    { "Vocal Soften", 5000.0, -4.0, 0 },
    { "Kick Weight", 50.0, 4.0, 0 },
    { "Snare Crack", 5000.0, 6.0, 0 },
    { "Bass Clarity", 800.0, 4.0, 0 },
    { "Acoustic Guitar", 180.0, -4.0, 0 },
    { "De-Mud", 240.0, -6.0, 0 },
    { "Boxy Cut", 500.0, -4.0, 0 },
    { "Mix Bus Glue", 20000.0, 2.0, 0 },
    { "Mastering Air", 20000.0, 2.0, 0 },
    { "Drum Bus Punch", 500.0, -3.0, 0 },
    { "Telephone", 100.0, -12.0, 0 },
    { "Colour: Standard", 1000.0, 0.0, 0 },
    { "Colour: Hybrid", 1000.0, 0.0, 0 },
    { "Colour: Boost Hybrid", 1000.0, 0.0, 0 },
    { "Wide Air (M/S)", 20000.0, 4.0, 0 },
};
} // namespace

TEST (FactoryPresets, BankHasItsOwnIdsBetweenTheDefaults)
{
    const auto& bank = factoryPresets();
    ASSERT_GE (bank.size(), 12u);
    ASSERT_LE (bank.size(), 20u);
    EXPECT_GT (firstFactoryPresetItemId, factoryDefaultItemId);
    EXPECT_LT (firstFactoryPresetItemId + (int) bank.size() - 1, userDefaultItemId);
    EXPECT_EQ (factoryPresetIndexForItemId (factoryDefaultItemId), -1);
    EXPECT_EQ (factoryPresetIndexForItemId (userDefaultItemId), -1);
    EXPECT_EQ (factoryPresetIndexForItemId (firstPresetFileItemId), -1);
    EXPECT_EQ (factoryPresetIndexForItemId (firstFactoryPresetItemId + (int) bank.size()), -1);

    ASSERT_EQ (bank.size(), std::size (statedFigures));
    for (size_t i = 0; i < bank.size(); ++i)
    {
        EXPECT_EQ (bank[i].name, statedFigures[i].name);
        EXPECT_EQ (bank[i].checkHz, statedFigures[i].hz) << bank[i].name;
        EXPECT_EQ (bank[i].checkDb, statedFigures[i].db) << bank[i].name;
        EXPECT_EQ (bank[i].checkChannel, statedFigures[i].channel) << bank[i].name;
        EXPECT_TRUE (bank[i].summary.isNotEmpty()) << bank[i].name;
    }
}

TEST (FactoryPresets, EachLoadsRoundTripsAndShowsItsStatedFigure)
{
    ScopedDataRoot data;
    ProcessorHarness h;
    h.prepare (48000.0, 512);
    const auto& bank = factoryPresets();
    ASSERT_FALSE (bank.empty());

    for (size_t i = 0; i < bank.size(); ++i)
    {
        const auto& preset = bank[i];
        SCOPED_TRACE (preset.name.toStdString());

        // Settings a preset does not name must go back to their defaults; the protected ones stay.
        h.set ("oversample", 2.0f);
        h.set ("drive", 77.0f);
        h.set ("hmfGain", -9.0f);
        h.set ("inputTrim", 5.0f);
        const auto generation = h.processor->presetGeneration.load();

        const int id = firstFactoryPresetItemId + (int) i;
        h.processor->selectPreset (id, preset.name);
        EXPECT_GT (h.processor->presetGeneration.load(), generation);
        EXPECT_EQ (h.processor->currentPresetId, id);
        EXPECT_EQ (h.processor->slotPresetNameA, preset.name);

        std::map<juce::String, float> named;
        for (const auto& [pid, value] : preset.values)
        {
            ASSERT_NE (h.processor->parameters.getParameter (pid), nullptr) << pid;
            named[pid] = value;
        }
        for (const auto& [pid, value] : allValues (*h.processor))
        {
            if (pid == "oversample")
                EXPECT_EQ (value, 2.0f);
            else if (pid == "presetAB" || pid == "bypass")
                continue;
            else if (named.count (pid) != 0)
                EXPECT_NEAR (value, named[pid], 1.0e-4) << pid << ": the preset's value is not one the parameter holds";
            else
                EXPECT_EQ (value, defaultOf (*h.processor, pid)) << pid;
        }

        h.settle (4);
        EXPECT_NEAR (curveDb (*h.processor, preset.checkHz, preset.checkChannel), preset.checkDb, 0.5)
            << "at " << preset.checkHz << " Hz, channel " << preset.checkChannel;

        // Round trips: the host state, and a preset file written by the save dialog's rule.
        const auto values = allValues (*h.processor);
        juce::MemoryBlock state;
        h.processor->getStateInformation (state);
        OxladeEQProcessor restored;
        restored.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (allValues (restored), values);

        const auto xml = createPresetXml (h.processor->parameters.copyState());
        const auto chosen = data.root.getChildFile ("round trip " + juce::String ((int) i) + ".hlpd");
        ASSERT_TRUE (savePresetSnapshot (*xml, chosen, false).written);
        OxladeEQProcessor reloaded;
        reloaded.parameters.getParameter ("oversample")->setValueNotifyingHost (reloaded.parameters.getParameter ("oversample")->convertTo0to1 (2.0f));
        ASSERT_TRUE (reloaded.loadPresetFile (chosen, false));
        EXPECT_EQ (allValues (reloaded), values);
    }
}

TEST (FactoryPresets, SavingUnderAFactoryNameIsRefusedAndUserFilesKeepTheirPlaces)
{
    ScopedDataRoot data;
    const auto folder = OxladeEQProcessor::presetFolder();
    folder.createDirectory();
    // A file the user saved under that name before the bank existed: still listed, still theirs.
    const auto older = folder.getChildFile ("Vocal Presence.hlpd");
    ASSERT_TRUE (older.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Parameters clipperV2=\"1\">\n  <PARAM id=\"drive\" value=\"12\"/>\n</Parameters>\n"));
    const auto olderText = older.loadFileAsString();
    ASSERT_TRUE (folder.getChildFile ("Mine.hlpd").replaceWithText (olderText));

    ProcessorHarness h;
    const auto xml = createPresetXml (h.processor->parameters.copyState());
    for (const char* picked : { "Vocal Presence.hlpd", "vocal presence", "Kick Weight...", "Telephone.hlpd" })
        for (bool japanese : { false, true })
        {
            const auto outcome = savePresetSnapshot (*xml, folder.getChildFile (picked), japanese);
            EXPECT_FALSE (outcome.written) << picked;
            const auto name = presetNameForChosenFile (folder.getChildFile (picked));
            EXPECT_EQ (outcome.errorText, factoryPresetNameMessage (name, japanese)) << picked;
            EXPECT_TRUE (outcome.errorText.contains (name));
        }
    EXPECT_EQ (older.loadFileAsString(), olderText);
    EXPECT_FALSE (folder.getChildFile ("Kick Weight.hlpd").exists());
    EXPECT_FALSE (folder.getChildFile ("Telephone.hlpd").exists());

    // A name that only contains a factory name is the user's to take.
    EXPECT_TRUE (savePresetSnapshot (*xml, folder.getChildFile ("Vocal Presence 2.hlpd"), false).written);

    const auto list = listPresetFiles (folder);
    juce::StringArray names;
    for (const auto& e : list)
        names.add (e.displayName);
    EXPECT_EQ (names, juce::StringArray ({ "Mine", "Vocal Presence 2", "Vocal Presence" })); // by path: ' ' before '.'

    h.processor->selectPreset (firstPresetFileItemId + 2, "Vocal Presence");
    EXPECT_FLOAT_EQ (h.get ("drive"), 12.0f);
    h.processor->selectPreset (firstFactoryPresetItemId, "Vocal Presence");
    EXPECT_FLOAT_EQ (h.get ("drive"), 0.0f);
    EXPECT_FLOAT_EQ (h.get ("hmfGain"), 4.0f);
}
