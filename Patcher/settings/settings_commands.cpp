#include "settings/settings_commands.h"

#include "app/process_values.h"
#include "settings/game_options.h"
#include "settings/options_exchange.h"
#include "settings/settings_file.h"

WideString optionsMessage() {
    const SettingsDocument document = readSettings(Process::inInstallDir(GameOptions::kFileName));
    return utf8ToWide(buildOptionsText(document, systemDisplayInfo()));
}

SaveOptionsResult saveOptions(const MiniJson::Value& command) {
    SaveOptionsResult result;
    const MiniJson::Value* values = command.isObject() ? command.find("values") : nullptr;
    if (values) {
        const std::filesystem::path path = Process::inInstallDir(GameOptions::kFileName);
        SettingsDocument document = readSettings(path);
        applyPageValues(document, *values);
        result.ok = writeSettings(path, document);
    }
    result.message = utf8ToWide(buildOptionsSavedText(result.ok));
    return result;
}
