/*
 * Connects the settings exchange to the settings file in the install directory. Each call reads
 * the file anew, so nothing is cached between commands.
 */
#include "settings/settings_commands.h"

#include "settings/game_options.h"
#include "settings/settings_file.h"

namespace {

std::filesystem::path settingsPath(const std::filesystem::path& installDir) {
    return installDir / narrowToPath(GameOptions::kFileName);
}

}  // namespace

OptionsPage optionsMessage(const std::filesystem::path& installDir) {
    return optionsPage(readSettings(settingsPath(installDir)), systemDisplayInfo());
}

SaveOptionsResult saveOptions(const std::filesystem::path& installDir, const MiniJson::Value& command) {
    SaveOptionsResult result;
    const MiniJson::Value* values = command.isObject() ? command.find("values") : nullptr;
    // A "values" member that is not an object changes no line, yet the file is still written and
    // the result reports that write.
    if (values) {
        const std::filesystem::path path = settingsPath(installDir);
        SettingsDocument document = readSettings(path);
        applyPageValues(document, *values);
        result.ok = writeSettings(path, document);
    }
    result.message.ok = result.ok;
    return result;
}
