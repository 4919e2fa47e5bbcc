// The update check's on/off switch: environment, the user's choice, the package's default.

#include "core/UpdateSetting.h"
#include "core/OxladeEQProcessor.h"

#include <nlohmann/json.hpp>

namespace oxlade::updatecheck
{
namespace
{
    constexpr const char* choiceKey = "updateCheck";

    nlohmann::json readSettings()
    {
        // Read afresh on every call; nothing is cached between them.
        const auto file = settingsFile();
        if (!file.existsAsFile())
            return nlohmann::json::object();
        auto parsed = nlohmann::json::parse (file.loadFileAsString().toStdString(), nullptr, false);
        // A discarded parse is not an object either, so a missing, unreadable or malformed file
        // reads as no settings.
        return parsed.is_object() ? parsed : nlohmann::json::object();
    }
} // namespace

juce::File packageDefaultFile()
{
#if JUCE_LINUX
    return juce::File ("/usr/share/oxlade/update-check");
#else
    return {};
#endif
}

juce::File settingsFile()
{
    return OxladeEQProcessor::applicationDataRoot().getChildFile ("Harlund").getChildFile ("Oxlade").getChildFile ("settings.json");
}

bool disabledByEnvironment()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("OXLADE_NO_UPDATE_CHECK", {}).trim();
    // Any non-blank value except "0" disables the check; "0" or only whitespace leaves it to the
    // later rules.
    return value.isNotEmpty() && value != "0";
}

std::optional<bool> userChoice()
{
    const auto settings = readSettings();
    const auto it = settings.find (choiceKey);
    // A present but non-boolean value counts as no choice.
    if (it == settings.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

bool setUserChoice (bool enabled)
{
    auto settings = readSettings();
    // Other keys are kept; a file that does not parse as an object is replaced by one holding only
    // this key.
    settings[choiceKey] = enabled;
    const auto file = settingsFile();
    file.getParentDirectory().createDirectory();
    return file.replaceWithText (juce::String::fromUTF8 (settings.dump (4).c_str()) + "\n");
}

bool isEnabled (const juce::File& packageDefault)
{
    // Precedence: environment, then the user's saved choice, then the package default, then
    // enabled.
    if (disabledByEnvironment())
        return false;
    if (const auto choice = userChoice())
        return *choice;
    if (packageDefault == juce::File() || !packageDefault.existsAsFile())
        return true;
    juce::StringArray lines;
    lines.addLines (packageDefault.loadFileAsString());
    // The first line that is neither blank nor a '#' comment decides: "off" in any case disables,
    // any other text enables.
    for (auto line : lines)
    {
        line = line.trim();
        if (line.isNotEmpty() && !line.startsWithChar ('#'))
            return !line.equalsIgnoreCase ("off");
    }
    return true;
}
} // namespace oxlade::updatecheck
