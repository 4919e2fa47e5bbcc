// Preset files: the preset folder, ".hlpd" reading and writing, the user default and the
// factory default, and the preset selector's actions.

#include "core/FactoryPresets.h"
#include "core/GestureUndo.h"
#include "core/OxladeEQProcessor.h"
#include "core/PresetFiles.h"
#include "core/SafeFileWrite.h"
#include "core/StateMigration.h"
#include "core/XmlInput.h"

namespace oxlade
{
namespace
{
    // Parameters a load leaves as they are, per kind of load.
    const juce::StringArray presetFileProtectedIds{ "oversample", "presetAB", "bypass" };
    const juce::StringArray userDefaultProtectedIds{ "presetAB", "bypass" };
    const juce::StringArray factoryDefaultProtectedIds{ "mode", "oversample", "presetAB", "bypass" };

    juce::String utf8 (const char* text)
    {
        return juce::String (juce::CharPointer_UTF8 (text));
    }

    juce::Array<juce::File> sortedChildren (const juce::File& folder, int whatToFind, const juce::String& pattern)
    {
        auto found = folder.findChildFiles (whatToFind, false, pattern);
        std::sort (found.begin(), found.end(), [] (const juce::File& a, const juce::File& b) {
            return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) < 0;
        });
        return found;
    }

    void scanPresetFolder (const juce::File& folder, const juce::String& prefix, std::vector<PresetListEntry>& out)
    {
        // A linked folder is not entered: a link may loop back or lead into the whole home.
        for (const auto& sub : sortedChildren (folder, juce::File::findDirectories, "*"))
            if (!sub.isSymbolicLink())
                scanPresetFolder (sub, prefix + sub.getFileName() + "/", out);
        for (const auto& file : sortedChildren (folder, juce::File::findFiles, juce::String ("*.") + presetFileExtension))
        {
            const auto name = file.getFileNameWithoutExtension();
            if (isListedPresetName (name))
                out.push_back ({ file, prefix + name });
        }
    }

    /** Over the editor, when one is open, and in its look. */
    void showWarning (const juce::String& text, juce::Component* editor)
    {
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle ("Oxlade")
                                          .withMessage (text)
                                          .withButton ("OK")
                                          .withAssociatedComponent (editor),
                                      nullptr);
    }
} // namespace

//==============================================================================
bool isListedPresetName (const juce::String& name)
{
    return name != "User Default" && !name.startsWith ("User Default_temp") && !name.startsWithChar ('.');
}

juce::String presetNameForChosenFile (const juce::File& chosen)
{
    auto name = chosen.hasFileExtension (presetFileExtension) ? chosen.getFileNameWithoutExtension() : chosen.getFileName();
    while (name.endsWithChar (' ') || name.endsWithChar ('.'))
        name = name.dropLastCharacters (1);
    return name;
}

juce::String emptyPresetNameMessage (bool japanese)
{
    if (japanese)
        return utf8 ("その名前ではプリセットを保存できません。\n\n末尾の空白とピリオドは取り除かれるため、名前が空になります。");
    return "That name cannot be used for a preset.\n\nTrailing spaces and periods are removed, which leaves the name empty.";
}

juce::String refusedPresetNameMessage (bool japanese)
{
    if (japanese)
        return utf8 ("その名前ではプリセットを保存できません。\n\nプリセット名には / \\ : * ? \" < > | を使えません（フォルダの区切りや、ファイルシステムが受け付けない文字です）。別の名前を付けてください。");
    return "That name cannot be used for a preset.\n\nA preset name cannot contain / \\ : * ? \" < > | (folder separators, and characters file systems refuse). Choose another name.";
}

juce::String presetWriteFailedMessage (const juce::File& target, bool japanese)
{
    if (japanese)
        return utf8 ("プリセットを保存できませんでした。\n\n") + target.getFullPathName()
               + utf8 ("\n\nフォルダに書き込めるか、ウイルス対策ソフトやクラウド同期がファイルをロックしていないか確認してください。");
    return "Could not save the preset.\n\n" + target.getFullPathName()
           + "\n\nMake sure the folder is writable and that no other application (antivirus, cloud sync) is locking the file.";
}

juce::String presetReplaceQuestion (const juce::File& target, bool japanese)
{
    const auto name = target.getFileNameWithoutExtension();
    if (japanese)
        return utf8 ("プリセット「") + name + utf8 ("」は既に存在します。\n\n置き換えますか？");
    return "A preset named \"" + name + "\" already exists.\n\nDo you want to replace it?";
}

PresetSaveTarget presetSaveTarget (const juce::File& chosen, bool japanese)
{
    const auto name = presetNameForChosenFile (chosen);
    if (name.isEmpty())
        return { {}, emptyPresetNameMessage (japanese) };
    // Characters that some file system refuses: a preset must open on every system.
    if (name.containsAnyOf ("/\\:*?\"<>|"))
        return { {}, refusedPresetNameMessage (japanese) };
    if (isFactoryPresetName (name))
        return { {}, factoryPresetNameMessage (name, japanese) };
    return { chosen.getParentDirectory().getChildFile (name + "." + presetFileExtension), {} };
}

juce::String presetSaveQuestion (const juce::File& chosen, bool japanese)
{
    // The name rule may map a new name onto an existing file, so the final target is what is
    // checked, not the dialog's choice.
    const auto target = presetSaveTarget (chosen, japanese);
    if (target.errorText.isEmpty() && target.file.existsAsFile())
        return presetReplaceQuestion (target.file, japanese);
    return {};
}

juce::String writePresetXml (const juce::XmlElement& xml, const juce::File& target, bool japanese)
{
    // Written whole beside the file, then renamed over it: a full disk leaves the old preset.
    const auto text = xml.toString();
    if (target != juce::File() && replaceFileSafely (target, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        return {};
    return presetWriteFailedMessage (target, japanese);
}

PresetSaveOutcome savePresetSnapshot (const juce::XmlElement& snapshot, const juce::File& chosen, bool japanese)
{
    const auto target = presetSaveTarget (chosen, japanese);
    if (target.errorText.isNotEmpty())
        return { {}, false, target.errorText };
    auto error = writePresetXml (snapshot, target.file, japanese);
    const bool written = error.isEmpty();
    return { target.file, written, std::move (error) };
}

std::unique_ptr<juce::XmlElement> createPresetXml (const juce::ValueTree& parameterState)
{
    auto tree = parameterState.createCopy();
    tree.removeAllProperties (nullptr);
    tree.setProperty ("clipperV2", 1, nullptr);
    return tree.createXml();
}

juce::File presetLoadStartFolder (const juce::File& presetFolder)
{
    if (presetFolder.isDirectory())
        return presetFolder;
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

std::vector<PresetListEntry> listPresetFiles (const juce::File& presetFolder)
{
    std::vector<PresetListEntry> entries;
    if (presetFolder.isDirectory())
        scanPresetFolder (presetFolder, {}, entries);
    return entries;
}

//==============================================================================
juce::File OxladeEQProcessor::applicationDataRoot()
{
    const auto overridePath = juce::SystemStats::getEnvironmentVariable ("OXLADE_DATA_DIR", {});
    if (overridePath.isNotEmpty() && juce::File::isAbsolutePath (overridePath))
        return juce::File (overridePath);
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File OxladeEQProcessor::presetFolder()
{
    return applicationDataRoot().getChildFile ("Harlund").getChildFile ("Oxlade").getChildFile ("Presets");
}

bool OxladeEQProcessor::loadPresetFile (const juce::File& file, bool asUserDefault)
{
    if (!file.existsAsFile())
        return false;
    // A preset is a few kilobytes; anything beyond a megabyte is not one of ours.
    auto xml = xmlFromFile (file, 1 << 20);
    // The tag is compared exactly: XmlElement::hasTagName ignores case, and a tree of another
    // type would become the parameter state's root.
    if (xml == nullptr || xml->getTagName() != parameterStateType)
        return false;
    auto tree = juce::ValueTree::fromXml (*xml);
    if (!tree.isValid())
        return false;

    migrateState (tree);

    if (asUserDefault)
        readEditorProperties (tree, ui);

    // Editor settings and markers are not parameters. (A file may also carry settings it should
    // not, such as "refCalInDb" or "muteFlags": they are never applied from a preset.)
    tree.removeAllProperties (nullptr);

    const juce::ScopedLock sl (stateLock);
    const WholesaleChange wholesale (*this);
    replaceParameterState (tree, asUserDefault ? userDefaultProtectedIds : presetFileProtectedIds);
    return true;
}

void OxladeEQProcessor::loadFactoryDefault()
{
    const juce::ScopedLock sl (stateLock);
    const WholesaleChange wholesale (*this);
    replacingState.store (true);
    for (auto* base : getParameters())
        if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (base))
            if (!factoryDefaultProtectedIds.contains (p->getParameterID()) && p->getValue() != p->getDefaultValue())
                p->setValueNotifyingHost (p->getDefaultValue());
    replacingState.store (false);
    clearUndoHistory();
    recomputeAllGainTargets();
    updateAllBands();
    resetRequested.store (true);
}

bool OxladeEQProcessor::saveUserDefault (bool showErrors)
{
    auto xml = createPresetXml (parameters.copyState());
    if (xml == nullptr)
        return false;
    xml->setAttribute ("uiScalePercent", ui.uiScalePercent.load());
    xml->setAttribute ("uiEqCurveExpanded", (int) ui.uiEqCurveExpanded.load());
    xml->setAttribute ("uiEqKnobVisible", (int) ui.uiEqKnobVisible.load());
    xml->setAttribute ("uiHelpMode", (int) ui.uiHelpMode.load());
    xml->setAttribute ("uiPeakMode", (int) ui.uiPeakMode.load());
    xml->setAttribute ("uiFftEnabled", (int) ui.uiFftEnabled.load());
    xml->setAttribute ("uiFftSize", ui.uiFftSize.load());
    xml->setAttribute ("uiOctCorr", ui.uiOctCorr.load());
    xml->setAttribute ("uiDbScale", ui.uiDbScale.load());
    xml->setAttribute ("uiFftViewCycle", ui.uiFftViewCycle.load());
    xml->setAttribute ("editWhileBypassed", (int) ui.editWhileBypassed.load());
    xml->setAttribute ("uiLanguageJa", (int) ui.uiLanguageJa.load());
    xml->setAttribute ("knobHoverGlow", (int) ui.knobHoverGlow.load());

    const auto folder = presetFolder();
    folder.createDirectory();
    const auto error = writePresetXml (*xml, folder.getChildFile (userDefaultFileName), ui.uiLanguageJa.load());
    if (error.isEmpty())
        return true;
    if (showErrors)
        showWarning (error, getActiveEditor());
    return false;
}

void OxladeEQProcessor::savePresetWithDialog()
{
    // The snapshot is taken now: changes made while the dialog is open are not saved.
    std::shared_ptr<const juce::XmlElement> snapshot = createPresetXml (parameters.copyState());
    if (snapshot == nullptr)
        return;

    const auto folder = presetFolder();
    folder.createDirectory();

    // Over the editor, where the system has no dialog of its own: it then draws with the editor's
    // look and its embedded faces, which have the glyphs of Japanese file names.
    fileChooser = std::make_unique<juce::FileChooser> ("Save Preset", folder, juce::String ("*.") + presetFileExtension, true, false, getActiveEditor());
    auto alive = lifetime;
    fileChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                              [this, alive, snapshot] (const juce::FileChooser& chooser) {
                                  const auto chosen = chooser.getResult();
                                  if (chosen != juce::File())
                                      alive->runIfAlive ([&] { savePresetTo (snapshot, chosen); });
                              });
}

void OxladeEQProcessor::savePresetTo (std::shared_ptr<const juce::XmlElement> snapshot, const juce::File& chosen)
{
    if (snapshot == nullptr)
        return;
    auto alive = lifetime;
    const bool japanese = ui.uiLanguageJa.load();
    // A "/" typed into the dialog's name field makes its choice a file in a folder that does
    // not exist.
    if (!chosen.getParentDirectory().exists())
    {
        showWarning (refusedPresetNameMessage (japanese), getActiveEditor());
        return;
    }
    auto save = [this, snapshot, chosen, japanese] {
        const ReportedEdit edit (*this);
        const auto outcome = savePresetSnapshot (*snapshot, chosen, japanese);
        if (outcome.errorText.isNotEmpty())
            showWarning (outcome.errorText, getActiveEditor());
        if (outcome.written)
        {
            // The settings are now this preset's: the selector says so.
            nameActiveSlotPreset (outcome.target);
            presetListChanged.store (true);
        }
    };
    // Replacing a preset the user already has is asked first.
    const auto question = presetSaveQuestion (chosen, japanese);
    if (question.isNotEmpty())
    {
        juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Oxlade", question, japanese ? utf8 ("置き換える") : juce::String ("Replace"), japanese ? utf8 ("キャンセル") : juce::String ("Cancel"), getActiveEditor(), juce::ModalCallbackFunction::create ([alive, save] (int result) {
                                                if (result != 0)
                                                    alive->runIfAlive (save);
                                            }));
        return;
    }
    save();
}

void OxladeEQProcessor::loadPresetWithDialog()
{
    fileChooser = std::make_unique<juce::FileChooser> ("Load Preset", presetLoadStartFolder (presetFolder()), juce::String ("*.") + presetFileExtension, true, false, getActiveEditor());
    auto alive = lifetime;
    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [this, alive] (const juce::FileChooser& chooser) {
                                  const auto chosen = chooser.getResult();
                                  if (chosen != juce::File())
                                      alive->runIfAlive ([this, &chosen] { performAsUndoStep (*this, [&] { loadPresetChosen (chosen); }); });
                              });
}

bool OxladeEQProcessor::loadPresetChosen (const juce::File& file)
{
    const ReportedEdit edit (*this);
    if (!loadPresetFile (file, false))
        return false;
    nameActiveSlotPreset (file);
    return true;
}

void OxladeEQProcessor::nameActiveSlotPreset (const juce::File& file)
{
    // The selector's text for a file: its path below the preset folder ("Mixing/Vocal Bright"),
    // or its name alone for a file elsewhere.
    const auto folder = presetFolder();
    auto name = file.isAChildOf (folder) ? file.getRelativePathFrom (folder).replaceCharacter ('\\', '/') : file.getFileName();
    name = name.upToLastOccurrenceOf (".", false, false);
    const auto entries = listPresetFiles (folder);
    int id = 0;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].file == file)
            id = firstPresetFileItemId + (int) i;

    const juce::ScopedLock sl (stateLock);
    (activeSlot.load() ? slotPresetNameB : slotPresetNameA) = name;
    (activeSlot.load() ? slotPresetIdB : slotPresetIdA) = id;
    currentPresetId = id;
}

void OxladeEQProcessor::selectPreset (int itemId, const juce::String& itemText)
{
    const ReportedEdit edit (*this);
    const juce::ScopedLock sl (stateLock);
    currentPresetId = itemId;
    (activeSlot.load() ? slotPresetIdB : slotPresetIdA) = itemId;
    if (itemText.isNotEmpty())
        (activeSlot.load() ? slotPresetNameB : slotPresetNameA) = itemText;

    if (itemId == userDefaultItemId)
    {
        loadPresetFile (presetFolder().getChildFile (userDefaultFileName), true);
    }
    else if (itemId == factoryDefaultItemId)
    {
        loadFactoryDefault();
    }
    else if (const int factoryIndex = factoryPresetIndexForItemId (itemId); factoryIndex >= 0)
    {
        loadFactoryPreset (factoryIndex);
    }
    else if (itemId >= firstPresetFileItemId)
    {
        // The item's name decides which file loads: the folder may have changed since the
        // selector listed it, and the same position may now hold another preset. Only an item
        // without a name falls back to its position.
        const auto entries = listPresetFiles (presetFolder());
        const auto index = (size_t) (itemId - firstPresetFileItemId);
        if (itemText.isNotEmpty())
        {
            for (const auto& entry : entries)
                if (entry.displayName == itemText)
                {
                    loadPresetFile (entry.file, false);
                    break;
                }
        }
        else if (index < entries.size())
            loadPresetFile (entries[index].file, false);
    }
}

void OxladeEQProcessor::applyUserDefaultAtConstruction()
{
    currentPresetId = userDefaultItemId;
    slotPresetIdA = userDefaultItemId;

    const auto file = presetFolder().getChildFile (userDefaultFileName);
    if (file.existsAsFile())
        loadPresetFile (file, true);
    else if (!isDanglingLink (file)) // a link to a folder not there now is left as it is
        saveUserDefault (false);
}
} // namespace oxlade
