// Preset files: the save dialog's name rule and messages, the write rule, loads with their
// protected parameters, legacy files, the user default at construction, the factory default,
// the selector's actions, and files that are not presets.

#include "ProcessorFixture.h"
#include "core/PresetFiles.h"

#include <cstdlib>
#include <map>

using namespace oxlade;
using namespace oxlade::test;

namespace
{
// The dialog texts, written out here on their own so a change in the code shows up.
const juce::String emptyNameEn = "That name cannot be used for a preset.\n\nTrailing spaces and periods are removed, which leaves the name empty.";
// The Japanese counterpart of emptyNameEn. It is built through CharPointer_UTF8 so that the
// non-ASCII text compares equal to the juce::String that presetSaveTarget returns.
const juce::String emptyNameJa = juce::CharPointer_UTF8 ("その名前ではプリセットを保存できません。\n\n末尾の空白とピリオドは取り除かれるため、名前が空になります。");

// The message embeds the full path of the file that failed, so the expected text is built per file
// and then compared by exact equality.
juce::String writeFailedEn (const juce::File& f)
{
    return "Could not save the preset.\n\n" + f.getFullPathName() + "\n\nMake sure the folder is writable and that no other application (antivirus, cloud sync) is locking the file.";
}

juce::String writeFailedJa (const juce::File& f)
{
    // The Japanese message is assembled from three parts with the full path in the middle. Each
    // literal goes through CharPointer_UTF8, and the path is appended as it is.
    return juce::String (juce::CharPointer_UTF8 ("プリセットを保存できませんでした。\n\n"))
           + f.getFullPathName()
           + juce::String (juce::CharPointer_UTF8 ("\n\nフォルダに書き込めるか、ウイルス対策ソフトやクラウド同期がファイルをロックしていないか確認してください。"));
}

// The path that the processor writes when it is first constructed and loads on later
// constructions. The tests call it only inside a ScopedDataRoot scope, so it points into that
// test's own data folder.
juce::File userDefaultFile() { return OxladeEQProcessor::presetFolder().getChildFile ("User Default.hlpd"); }

/** The value of every parameter, by ID (real values). */
std::map<juce::String, float> allValues (OxladeEQProcessor& p)
{
    // The map is keyed by parameter ID, so a single EXPECT_EQ compares the whole parameter state.
    // Parameters that are not RangedAudioParameter are skipped.
    std::map<juce::String, float> values;
    for (auto* base : p.getParameters())
        if (auto* r = dynamic_cast<juce::RangedAudioParameter*> (base))
            values[r->getParameterID()] = p.parameters.getRawParameterValue (r->getParameterID())->load();
    return values;
}

/** A preset document in the file format: root "Parameters" with PARAM children. */
juce::String presetXml (const std::vector<std::pair<const char*, float>>& entries, const juce::String& rootAttributes = "clipperV2=\"1\"")
{
    // By default the root carries clipperV2="1", which marks a current file. Passing {} leaves the
    // root with no attributes, and the migration test reads that as a legacy file.
    juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Parameters " + rootAttributes + ">\n";
    for (const auto& [id, value] : entries)
        xml << "  <PARAM id=\"" << id << "\" value=\"" << juce::String (value) << "\"/>\n";
    // The closing tag is appended last. A file truncated anywhere before it, like "truncated.hlpd"
    // below, does not parse.
    return xml + "</Parameters>\n";
}

juce::File writeText (const juce::File& file, const juce::String& text)
{
    // The parent is created first, so nested targets such as "Mixing/Bass.hlpd" can be written in
    // one call. The file is returned so calls can sit directly in initialiser lists.
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (file.replaceWithText (text));
    return file;
}
} // namespace

//==============================================================================
// The save dialog's name rule: the chosen file name becomes the preset name and target.
TEST (PresetNames, ChosenFileNamesGiveTheseTargets)
{
    // The folder is never created. The target is computed from the chosen name alone, and its
    // parent must still equal this folder.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("chosen");
    struct Case
    {
        const char* chosen;
        const char* target; // empty: the name is unusable
    };
    // Traces of the rule: a ".hlpd" extension is dropped in any case ("Mix.HLPD"), then trailing
    // periods and spaces are removed, then ".hlpd" is appended. "Bright...." becomes "Bright" and
    // then "Bright.hlpd". Any other extension stays part of the name ("Mix.txt" gives
    // "Mix.txt.hlpd"), and leading spaces are kept.
    const Case cases[] = {
        { "Bright...", "Bright.hlpd" },
        { "Bright....hlpd", "Bright.hlpd" },
        { "Warm . . ", "Warm.hlpd" },
        { "Mix.txt", "Mix.txt.hlpd" },
        { "Mix.hlpd", "Mix.hlpd" },
        { "Mix.HLPD", "Mix.hlpd" },
        { "Mid.Side", "Mid.Side.hlpd" },
        { " Air", " Air.hlpd" },
        { "Vocal 2.hlpd", "Vocal 2.hlpd" },
        { "...", "" },
        { " . .", "" },
        { "   .hlpd", "" },
        { "...hlpd", "" }, // extension "hlpd": the name is "..", which trims to nothing
    };
    for (const auto& c : cases)
    {
        const auto chosen = folder.getChildFile (c.chosen);
        // Every case runs in both languages. Only the error text depends on the language flag; the
        // target file does not.
        for (const bool ja : { false, true })
        {
            const auto target = presetSaveTarget (chosen, ja);
            // An empty expected target marks an unusable name. The result must then carry the
            // language's message and a default-constructed File.
            if (juce::String (c.target).isEmpty())
            {
                EXPECT_EQ (target.errorText, ja ? emptyNameJa : emptyNameEn) << c.chosen;
                EXPECT_EQ (target.file, juce::File()) << c.chosen;
            }
            else
            {
                EXPECT_TRUE (target.errorText.isEmpty()) << c.chosen;
                EXPECT_EQ (target.file.getFileName(), juce::String (c.target)) << c.chosen;
                EXPECT_EQ (target.file.getParentDirectory(), folder) << c.chosen;
            }
        }
    }
}

TEST (PresetNames, LoadDialogStartsInThePresetFolderOnlyWhenItExists)
{
    ScopedDataRoot data;
    const auto folder = OxladeEQProcessor::presetFolder();
    // A fresh data root starts without a preset folder, which gives the fallback case first.
    ASSERT_FALSE (folder.exists());
    // While the preset folder is missing, the load dialog opens in the user's documents directory
    // instead.
    EXPECT_EQ (presetLoadStartFolder (folder), juce::File::getSpecialLocation (juce::File::userDocumentsDirectory));
    folder.createDirectory();
    EXPECT_EQ (presetLoadStartFolder (folder), folder);
}

//==============================================================================
// Saving: the snapshot, the name rule and the write rule together.
TEST (PresetSave, SnapshotIsWrittenUnderTheTrimmedNameAndReplacesAnOlderFile)
{
    ScopedDataRoot data;
    ProcessorHarness h;
    h.set ("outputTrim", -3.5f);
    // The snapshot is taken from copyState at this point. The later change to outputTrim must not
    // reach the file, as the -3.5 checked below shows.
    const auto snapshot = createPresetXml (h.processor->parameters.copyState());
    ASSERT_NE (snapshot, nullptr);
    h.set ("outputTrim", 6.0f); // after the snapshot: not saved

    const auto folder = data.root.getChildFile ("mine");
    folder.createDirectory();
    // An older "Bright.hlpd" with other content already exists. savePresetSnapshot replaces it
    // without asking; the question is a separate step (presetSaveQuestion).
    writeText (folder.getChildFile ("Bright.hlpd"), "old");

    // "Bright..." trims to "Bright", so this save lands on the existing file and the outcome
    // reports that resolved target.
    const auto outcome = savePresetSnapshot (*snapshot, folder.getChildFile ("Bright..."), false);
    EXPECT_TRUE (outcome.written);
    EXPECT_TRUE (outcome.errorText.isEmpty());
    EXPECT_EQ (outcome.target, folder.getChildFile ("Bright.hlpd"));

    auto xml = juce::XmlDocument::parse (folder.getChildFile ("Bright.hlpd"));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Parameters"));
    // A saved preset carries only the clipperV2 attribute. The editor attributes appear only in
    // the user default file checked further down.
    ASSERT_EQ (xml->getNumAttributes(), 1);
    EXPECT_EQ (xml->getAttributeName (0), "clipperV2");
    EXPECT_EQ (xml->getStringAttribute ("clipperV2"), "1");
    // The count of PARAM children is fixed at 49, so adding or removing a parameter without
    // updating this test makes it fail.
    EXPECT_EQ (xml->getNumChildElements(), 49);
    auto* trim = xml->getChildByAttribute ("id", "outputTrim");
    ASSERT_NE (trim, nullptr);
    EXPECT_FLOAT_EQ ((float) trim->getDoubleAttribute ("value"), -3.5f);

    // An unusable name writes nothing at all.
    const auto before = folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories);
    // ". . ." trims to nothing. With the Japanese flag set, the refusal text is emptyNameJa, and
    // the folder's entry count stays as it was.
    const auto refused = savePresetSnapshot (*snapshot, folder.getChildFile (". . ."), true);
    EXPECT_FALSE (refused.written);
    EXPECT_EQ (refused.errorText, emptyNameJa);
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), before);
}

TEST (PresetSave, ReplacingAnExistingPresetIsAskedFirst)
{
    ScopedDataRoot data;
    const auto folder = data.root.getChildFile ("mine");
    folder.createDirectory();
    writeText (folder.getChildFile ("Bright.hlpd"), "old");
    writeText (folder.getChildFile ("Notes.txt"), "not a preset");

    // The question quotes the preset name without the ".hlpd" extension.
    const juce::String askEn = "A preset named \"Bright\" already exists.\n\nDo you want to replace it?";
    const juce::String askJa = juce::CharPointer_UTF8 ("プリセット「Bright」は既に存在します。\n\n置き換えますか？");
    const struct
    {
        const char* chosen;
        bool japanese;
        juce::String question;
    } cases[] = {
        { "Bright.hlpd", false, askEn },
        { "Bright.HLPD", true, askJa },
        { "Bright. . ", false, askEn }, // the name rule maps it onto the existing file
        { "Bright", false, askEn },
        { "Dark.hlpd", false, {} },
        { "Notes.txt", false, {} }, // saved as "Notes.txt.hlpd", which does not exist
        { "...", false, {} },       // unusable: the save reports it, nothing is asked
    };
    for (const auto& c : cases)
        EXPECT_EQ (presetSaveQuestion (folder.getChildFile (c.chosen), c.japanese), c.question) << c.chosen;

    // presetReplaceQuestion takes a target that has already been resolved and formats the same
    // question from it.
    EXPECT_EQ (presetReplaceQuestion (folder.getChildFile ("Bright.hlpd"), false), askEn);
    EXPECT_EQ (presetReplaceQuestion (folder.getChildFile ("Bright.hlpd"), true), askJa);
    EXPECT_EQ (folder.getChildFile ("Bright.hlpd").loadFileAsString(), "old"); // asking writes nothing
}

// Tests may run as root, for whom a read-only folder is still writable: the write is made to
// fail by putting the target inside a path whose parent is a regular file.
TEST (PresetSave, WriteFailureNamesTheFullPathInTheChosenLanguage)
{
    ScopedDataRoot data;
    // A regular file stands where a folder would be needed, so no child path under it can be
    // created. That holds even for a user whom folder permissions would not stop.
    const auto blocker = writeText (data.root.getChildFile ("not-a-folder"), "x");
    const auto chosen = blocker.getChildFile ("Song.hlpd");
    juce::XmlElement xml ("Parameters");

    const auto en = savePresetSnapshot (xml, chosen, false);
    EXPECT_FALSE (en.written);
    EXPECT_EQ (en.errorText, writeFailedEn (chosen));
    EXPECT_TRUE (en.errorText.contains (chosen.getFullPathName()));

    const auto ja = savePresetSnapshot (xml, chosen, true);
    EXPECT_FALSE (ja.written);
    EXPECT_EQ (ja.errorText, writeFailedJa (chosen));

    // writePresetXml is the lower-level write, and it reports the same localised text on failure.
    EXPECT_EQ (writePresetXml (xml, chosen, true), writeFailedJa (chosen));
    EXPECT_TRUE (blocker.existsAsFile());
    // The failed write must leave the blocking file exactly as it was.
    EXPECT_EQ (blocker.loadFileAsString(), "x");

    // The user default fails the same way, silently, and reports it.
    ProcessorHarness h;
    // The data root is moved under the blocking file, so the user default cannot be written and
    // saveUserDefault returns false.
    data.pointAt (blocker.getChildFile ("data"));
    EXPECT_FALSE (h.processor->saveUserDefault (false));
}

//==============================================================================
// Loading: which parameters each kind of load keeps.
TEST (PresetLoad, ProtectedParametersPerLoadKind)
{
    ScopedDataRoot data;
    // The file sets all four protected IDs (mode, oversample, bypass, presetAB) alongside ordinary
    // ones. This shows which of them each load kind lets through.
    const auto file = writeText (data.root.getChildFile ("Full.hlpd"),
                                 presetXml ({ { "mode", 0.0f }, { "oversample", 2.0f }, { "bypass", 0.0f }, { "presetAB", 1.0f }, { "outputTrim", -3.5f }, { "drive", 40.0f }, { "clipper", 2.0f } }));

    // Every starting value differs from both the file and the factory values, so each expectation
    // tells which source won.
    auto startFrom = [] (ProcessorHarness& h) {
        h.set ("mode", 1.0f);
        h.set ("oversample", 1.0f);
        h.set ("bypass", 1.0f);
        h.set ("outputTrim", 2.0f);
        h.set ("drive", 10.0f);
    };

    struct Kind
    {
        const char* what;
        std::function<void (OxladeEQProcessor&)> load;
        float mode, oversample; // expected afterwards
        float outputTrim, drive;
    };
    // A plain load takes mode 0 but keeps oversample 1. A user-default load also takes oversample
    // 2. The factory default keeps mode 1 and oversample 1 and sets outputTrim and drive to 0.
    // Every kind keeps bypass at 1.
    const Kind kinds[] = {
        { "preset file", [&] (OxladeEQProcessor& p) { EXPECT_TRUE (p.loadPresetFile (file, false)); }, 0.0f, 1.0f, -3.5f, 40.0f },
        { "user default", [&] (OxladeEQProcessor& p) { EXPECT_TRUE (p.loadPresetFile (file, true)); }, 0.0f, 2.0f, -3.5f, 40.0f },
        { "factory default", [] (OxladeEQProcessor& p) { p.loadFactoryDefault(); }, 1.0f, 1.0f, 0.0f, 0.0f },
    };

    for (const auto& k : kinds)
    {
        SCOPED_TRACE (k.what);
        ProcessorHarness h;
        startFrom (h);
        // Each load must raise presetGeneration by exactly one. Slot A's state is copied first so
        // the check can show that the load leaves it untouched.
        const auto generation = h.processor->presetGeneration.load();
        const auto slotA = h.processor->getSlotState (false).createCopy();

        k.load (*h.processor);

        EXPECT_EQ (h.get ("mode"), k.mode);
        EXPECT_EQ (h.get ("oversample"), k.oversample);
        EXPECT_EQ (h.get ("bypass"), 1.0f);
        // presetAB stays 0 even though the file holds 1.
        EXPECT_EQ (h.get ("presetAB"), 0.0f);
        EXPECT_FALSE (h.processor->isSlotBActive()); // a preset saved in slot B does not switch slots
        EXPECT_TRUE (h.processor->getSlotState (false).isEquivalentTo (slotA));
        EXPECT_FLOAT_EQ (h.get ("outputTrim"), k.outputTrim);
        EXPECT_FLOAT_EQ (h.get ("drive"), k.drive);
        EXPECT_EQ (h.processor->presetGeneration.load(), generation + 1);
        // Every kind of load leaves a reset request for the audio side.
        EXPECT_TRUE (h.processor->isResetRequested());
    }
}

TEST (PresetLoad, FactoryDefaultResetsEveryUnprotectedParameter)
{
    ScopedDataRoot data;
    ProcessorHarness h;
    // Move every parameter away from its default.
    for (auto* base : h.processor->getParameters())
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (base))
            p->setValueNotifyingHost (p->getDefaultValue() > 0.5f ? 0.0f : 1.0f);
    // The protected values are captured after the move, so the test can confirm the factory
    // default leaves them where they were.
    const float mode = h.get ("mode"), oversample = h.get ("oversample"), bypass = h.get ("bypass"), presetAB = h.get ("presetAB");

    h.processor->loadFactoryDefault();

    for (auto* base : h.processor->getParameters())
    {
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (base);
        ASSERT_NE (p, nullptr);
        const auto id = p->getParameterID();
        if (id == "mode" || id == "oversample" || id == "bypass" || id == "presetAB")
            continue;
        // The comparison is on normalised values, both from the parameter itself.
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue()) << id;
    }
    EXPECT_EQ (h.get ("mode"), mode);
    EXPECT_EQ (h.get ("oversample"), oversample);
    EXPECT_EQ (h.get ("bypass"), bypass);
    EXPECT_EQ (h.get ("presetAB"), presetAB);
}

TEST (PresetLoad, EditorSettingsComeOnlyWithTheUserDefault)
{
    ScopedDataRoot data;
    // The root holds every editor attribute, plus refCalInDb and muteFlags, with values that
    // differ from a fresh instance's.
    const auto file = writeText (data.root.getChildFile ("WithUi.hlpd"),
                                 presetXml ({ { "drive", 30.0f } },
                                            "clipperV2=\"1\" uiScalePercent=\"150\" uiEqCurveExpanded=\"1\" uiEqKnobVisible=\"0\" uiHelpMode=\"1\" "
                                            "uiPeakMode=\"1\" uiFftEnabled=\"0\" uiFftSize=\"2\" uiOctCorr=\"0\" uiDbScale=\"24\" uiFftViewCycle=\"2\" "
                                            "editWhileBypassed=\"1\" uiLanguageJa=\"1\" knobHoverGlow=\"0\" refCalInDb=\"5\" muteFlags=\"2056\""));

    ProcessorHarness plain;
    // A plain preset load applies the parameters but ignores the editor attributes. Scale stays
    // 100, language stays English and hover glow stays on.
    ASSERT_TRUE (plain.processor->loadPresetFile (file, false));
    EXPECT_FLOAT_EQ (plain.get ("drive"), 30.0f);
    const auto& u = plain.processor->ui;
    EXPECT_EQ (u.uiScalePercent.load(), 100);
    EXPECT_FALSE (u.uiLanguageJa.load());
    EXPECT_TRUE (u.knobHoverGlow.load());

    ProcessorHarness asDefault;
    // Loaded as the user default, the same file also applies every editor attribute on the root.
    ASSERT_TRUE (asDefault.processor->loadPresetFile (file, true));
    const auto& d = asDefault.processor->ui;
    EXPECT_EQ (d.uiScalePercent.load(), 150);
    EXPECT_TRUE (d.uiEqCurveExpanded.load());
    EXPECT_FALSE (d.uiEqKnobVisible.load());
    EXPECT_TRUE (d.uiHelpMode.load());
    EXPECT_TRUE (d.uiPeakMode.load());
    EXPECT_FALSE (d.uiFftEnabled.load());
    EXPECT_EQ (d.uiFftSize.load(), 2);
    EXPECT_EQ (d.uiOctCorr.load(), 0);
    EXPECT_EQ (d.uiDbScale.load(), 24);
    EXPECT_EQ (d.uiFftViewCycle.load(), 2);
    EXPECT_TRUE (d.editWhileBypassed.load());
    EXPECT_TRUE (d.uiLanguageJa.load());
    EXPECT_FALSE (d.knobHoverGlow.load());

    // Calibration and single-control bypasses never travel in presets.
    EXPECT_EQ (asDefault.processor->refCalInDb.load(), 0.0f);
    EXPECT_FALSE (asDefault.processor->lecfBypassed.load());
    EXPECT_FALSE (asDefault.processor->bandGainBypassed[0].load());
    // None of those attributes becomes part of the parameter state.
    EXPECT_EQ (asDefault.processor->parameters.state.getNumProperties(), 0);
}

TEST (PresetLoad, OlderFilesAreMigrated)
{
    ScopedDataRoot data;
    struct Case
    {
        const char* what;
        juce::String xml;
        float clipper, oversample, clipperDrive;
    };
    // The migration rules themselves are checked case by case through host state restores
    // (State.LegacyMigration); a preset load must run them too.
    const Case cases[] = {
        { "legacy, clipper 1 is Accurate", presetXml ({ { "styleA", 1.0f }, { "clipper", 1.0f } }, {}), 2.0f, 0.0f, 0.0f },
        { "current order is kept", presetXml ({ { "styleA", 1.0f }, { "clipper", 1.0f } }), 1.0f, 0.0f, 0.0f },
        { "old IDs", presetXml ({ { "clipperOS", 2.0f }, { "clipDrive", -6.0f } }), 1.0f, 2.0f, -6.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case overwrites the same file and loads it into a fresh harness, so no case sees an
        // earlier case's state.
        const auto file = writeText (data.root.getChildFile ("legacy.hlpd"), c.xml);
        ProcessorHarness h;
        // As user default, so the migrated "oversample" is applied and can be seen.
        ASSERT_TRUE (h.processor->loadPresetFile (file, true));
        EXPECT_EQ (h.get ("clipper"), c.clipper);
        EXPECT_EQ (h.get ("oversample"), c.oversample);
        EXPECT_FLOAT_EQ (h.get ("clipperDrive"), c.clipperDrive);
    }
}

TEST (PresetLoad, FilesThatAreNotPresetsChangeNothing)
{
    ScopedDataRoot data;
    const auto dir = data.root.getChildFile ("bad");
    dir.createDirectory();

    // This valid document also sets uiScalePercent to 175. Its truncated copy would therefore show
    // even a partial application of the editor attributes.
    const auto good = presetXml ({ { "drive", 80.0f }, { "outputTrim", -9.0f } }, "clipperV2=\"1\" uiScalePercent=\"175\"");
    juce::MemoryBlock binary;
    // This fills 1024 bytes of non-text data, which is not an XML document.
    for (int i = 0; i < 256; ++i)
        binary.append ("\x00\xff\x13\x80", 4);
    dir.getChildFile ("binary.hlpd").replaceWithData (binary.getData(), binary.getSize());

    // The inputs that must be rejected: empty, plain text, cut-off XML, the wrong root tag, the
    // right tag in the wrong case, binary data, a missing file and a folder.
    const juce::File files[] = {
        writeText (dir.getChildFile ("empty.hlpd"), ""),
        writeText (dir.getChildFile ("text.hlpd"), "drive=80"),
        writeText (dir.getChildFile ("truncated.hlpd"), good.substring (0, good.length() / 2)),
        writeText (dir.getChildFile ("foreign.hlpd"), "<?xml version=\"1.0\"?>\n<Preset><PARAM id=\"drive\" value=\"80\"/></Preset>"),
        writeText (dir.getChildFile ("wrong-case.hlpd"), "<PARAMETERS><PARAM id=\"drive\" value=\"80\"/></PARAMETERS>"),
        dir.getChildFile ("binary.hlpd"),
        dir.getChildFile ("missing.hlpd"),
        dir, // a folder
    };

    ProcessorHarness h;
    // Drive is set to 12 and differs from the 80 in the bad files, so a load that leaked through
    // would show.
    h.set ("drive", 12.0f);
    const auto before = allValues (*h.processor);
    const auto generation = h.processor->presetGeneration.load();

    for (const auto& f : files)
        for (const bool asDefault : { false, true })
        {
            // Both load kinds must fail and change nothing. The parameter values, the generation
            // counter and the editor scale are all checked after every attempt.
            EXPECT_FALSE (h.processor->loadPresetFile (f, asDefault)) << f.getFileName();
            EXPECT_EQ (allValues (*h.processor), before) << f.getFileName();
            EXPECT_EQ (h.processor->presetGeneration.load(), generation) << f.getFileName();
            EXPECT_EQ (h.processor->ui.uiScalePercent.load(), 100) << f.getFileName();
        }
}

//==============================================================================
// The user default: written by the first instance that misses it, loaded by every later one.
TEST (UserDefault, CreatedOnceThenAppliedAtConstruction)
{
    ScopedDataRoot data;
    const auto file = userDefaultFile();
    ASSERT_FALSE (file.exists());

    {
        ProcessorHarness first;
        // 1000 is the item id that selectPreset uses for the user default (see the selector test).
        // The first instance reports it even though it has just written the file itself.
        EXPECT_EQ (first.processor->currentPresetId, 1000);
        EXPECT_EQ (first.processor->slotPresetIdA, 1000);
    }
    // The file exists once the first instance is gone, written by that instance because it was
    // missing.
    ASSERT_TRUE (file.existsAsFile());

    auto xml = juce::XmlDocument::parse (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Parameters"));
    // The attribute order is fixed. Compared with a saved preset, the user default adds the editor
    // attributes but never refCalInDb or muteFlags.
    const char* expectedAttributes[] = { "clipperV2", "uiScalePercent", "uiEqCurveExpanded", "uiEqKnobVisible", "uiHelpMode", "uiPeakMode", "uiFftEnabled", "uiFftSize", "uiOctCorr", "uiDbScale", "uiFftViewCycle", "editWhileBypassed", "uiLanguageJa", "knobHoverGlow" };
    ASSERT_EQ (xml->getNumAttributes(), (int) std::size (expectedAttributes));
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        EXPECT_EQ (xml->getAttributeName (i), juce::String (expectedAttributes[i]));
    EXPECT_EQ (xml->getIntAttribute ("uiScalePercent"), 100);
    EXPECT_EQ (xml->getIntAttribute ("uiDbScale"), 12);
    EXPECT_EQ (xml->getIntAttribute ("knobHoverGlow"), 1);
    // Factory values of the parameters.
    ProcessorHarness reference;
    // Each PARAM value must equal the parameter's normalised default converted into its real
    // range, so a freshly written file holds exactly the factory values.
    for (auto* child : xml->getChildIterator())
    {
        auto* p = reference.processor->parameters.getParameter (child->getStringAttribute ("id"));
        ASSERT_NE (p, nullptr);
        EXPECT_FLOAT_EQ ((float) child->getDoubleAttribute ("value"), p->convertFrom0to1 (p->getDefaultValue())) << p->getParameterID();
    }

    // Edit the file as a user save would; a new instance starts from it and leaves it alone.
    xml->getChildByAttribute ("id", "drive")->setAttribute ("value", 55.0);
    // oversample is protected on plain loads, but the user default applies it. The value 1 here
    // must therefore appear in the next instance.
    xml->getChildByAttribute ("id", "oversample")->setAttribute ("value", 1.0);
    xml->setAttribute ("uiScalePercent", 125);
    ASSERT_TRUE (xml->writeTo (file));
    // The exact bytes are kept to show that a later instance loads the file without rewriting it.
    const auto bytes = file.loadFileAsString();

    ProcessorHarness second;
    EXPECT_FLOAT_EQ (second.get ("drive"), 55.0f);
    EXPECT_EQ (second.get ("oversample"), 1.0f);
    EXPECT_EQ (second.processor->ui.uiScalePercent.load(), 125);
    EXPECT_EQ (second.processor->currentPresetId, 1000);
    EXPECT_EQ (file.loadFileAsString(), bytes);
}

TEST (UserDefault, AnUnreadableUserDefaultIsNeitherAppliedNorReplaced)
{
    ScopedDataRoot data;
    // The tag is left unclosed, so the file does not parse as XML.
    writeText (userDefaultFile(), "<Parameters><PARAM id=\"drive\" value=\"55\"");
    const auto bytes = userDefaultFile().loadFileAsString();

    ProcessorHarness h;
    // Drive keeps its factory 0 and the generation stays 0, so no load happened. The unreadable
    // file is also left in place rather than replaced.
    EXPECT_FLOAT_EQ (h.get ("drive"), 0.0f);
    EXPECT_EQ (h.processor->presetGeneration.load(), 0u);
    EXPECT_EQ (userDefaultFile().loadFileAsString(), bytes);
}

TEST (UserDefault, SavedSettingsRoundTrip)
{
    ScopedDataRoot data;
    ProcessorHarness h;
    h.set ("drive", 33.0f);
    h.set ("clipper", 2.0f);
    h.set ("oversample", 2.0f);
    // Editor settings are stored directly in the fields that a user-default save writes as root
    // attributes.
    h.processor->ui.uiDbScale.store (6);
    h.processor->ui.uiLanguageJa.store (true);
    ASSERT_TRUE (h.processor->saveUserDefault (false));

    ProcessorHarness next;
    EXPECT_FLOAT_EQ (next.get ("drive"), 33.0f);
    EXPECT_EQ (next.get ("clipper"), 2.0f);
    EXPECT_EQ (next.get ("oversample"), 2.0f);
    EXPECT_EQ (next.processor->ui.uiDbScale.load(), 6);
    EXPECT_TRUE (next.processor->ui.uiLanguageJa.load());
    // Beyond the spot checks, every parameter of the next instance must match the one that saved.
    EXPECT_EQ (allValues (*next.processor), allValues (*h.processor));
}

//==============================================================================
// The preset selector: list order and the actions behind the item ids.
TEST (PresetSelector, ListsSubFoldersFirstAndLoadsByItemId)
{
    ScopedDataRoot data;
    const auto folder = OxladeEQProcessor::presetFolder();
    // The top-level names differ in case ("Zeta", "alpha"). The expected order, alpha before Zeta,
    // shows that sorting ignores case.
    writeText (folder.getChildFile ("Zeta.hlpd"), presetXml ({ { "drive", 10.0f } }));
    writeText (folder.getChildFile ("alpha.hlpd"), presetXml ({ { "drive", 20.0f } }));
    writeText (folder.getChildFile ("notes.txt"), "not a preset");
    writeText (folder.getChildFile ("Mixing").getChildFile ("Bass.hlpd"), presetXml ({ { "drive", 30.0f } }));
    writeText (folder.getChildFile ("drums").getChildFile ("Kick.hlpd"), presetXml ({ { "drive", 40.0f } }));
    // A file named "User Default.hlpd" inside a subfolder is also left out of the list.
    writeText (folder.getChildFile ("drums").getChildFile ("User Default.hlpd"), presetXml ({ { "drive", 99.0f } }));

    ProcessorHarness h; // writes the top-level "User Default.hlpd", which is not listed either
    ASSERT_TRUE (userDefaultFile().existsAsFile());

    const auto list = listPresetFiles (folder);
    juce::StringArray names;
    for (const auto& e : list)
        names.add (e.displayName);
    // Subfolder entries come first, shown as "folder/name". Item ids count from 1001 in this
    // order: drums/Kick 1001, Mixing/Bass 1002, alpha 1003, Zeta 1004.
    EXPECT_EQ (names, juce::StringArray ({ "drums/Kick", "Mixing/Bass", "alpha", "Zeta" }));

    // Id 1002 loads Mixing/Bass (drive 30). The current id and slot A's id and name all follow.
    h.processor->selectPreset (1002, "Mixing/Bass");
    EXPECT_FLOAT_EQ (h.get ("drive"), 30.0f);
    EXPECT_EQ (h.processor->currentPresetId, 1002);
    EXPECT_EQ (h.processor->slotPresetIdA, 1002);
    EXPECT_EQ (h.processor->slotPresetNameA, "Mixing/Bass");

    h.processor->selectPreset (1004, "Zeta");
    EXPECT_FLOAT_EQ (h.get ("drive"), 10.0f);

    // Id 1 is the factory default, which resets drive to 0.
    h.processor->selectPreset (1, "Factory Default");
    EXPECT_FLOAT_EQ (h.get ("drive"), 0.0f);
    EXPECT_EQ (h.processor->currentPresetId, 1);
    EXPECT_EQ (h.processor->slotPresetNameA, "Factory Default");

    // Id 1003 loads alpha (drive 20). An empty display text leaves slot A's stored name as it was.
    h.processor->selectPreset (1003, "");
    EXPECT_FLOAT_EQ (h.get ("drive"), 20.0f);
    EXPECT_EQ (h.processor->slotPresetNameA, "Factory Default"); // an empty text keeps the name

    // The user default is rewritten on disk. Id 1000 reads the file at selection time, editor
    // attributes included.
    writeText (userDefaultFile(), presetXml ({ { "drive", 66.0f } }, "clipperV2=\"1\" uiDbScale=\"3\""));
    h.processor->selectPreset (1000, "User Default");
    EXPECT_FLOAT_EQ (h.get ("drive"), 66.0f);
    EXPECT_EQ (h.processor->ui.uiDbScale.load(), 3);

    // An id past the end of the list loads nothing.
    const auto generation = h.processor->presetGeneration.load();
    // With four entries the last id is 1004, so 1010 matches nothing and the generation counter
    // does not move.
    h.processor->selectPreset (1010, "Gone");
    EXPECT_EQ (h.processor->presetGeneration.load(), generation);
    EXPECT_FLOAT_EQ (h.get ("drive"), 66.0f);
}
