#pragma once
// The settings exchange with the page: the "options" message that describes
// the settings page and its current values, and the "saveOptions" values
// written back into the settings document.

#include <string>

#include "core/mini_json.h"
#include "settings/display_info.h"
#include "settings/settings_file.h"

// The "options" message text (UTF-8, ASCII only).
std::string buildOptionsText(const SettingsDocument& document, const DisplayInfo& display);

// {"type":"optionsSaved","ok":true|false}
std::string buildOptionsSavedText(bool ok);

// Sets the managed lines named by the members of `values` (a non-object has
// none); rows without a member and every other line stay as they are.
void applyPageValues(SettingsDocument& document, const MiniJson::Value& values);
