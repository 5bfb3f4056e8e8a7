#pragma once
// The settings exchange with the page: what the "options" message says of the
// settings page and its current values, and the "saveOptions" values written
// back into the settings document.

#include <vector>

#include "core/mini_json.h"
#include "settings/display_info.h"
#include "settings/game_options.h"
#include "settings/settings_file.h"

// The settings page's current state. The rows themselves are the tables of
// GameOptions::kDefs and DX11TuneKeys, which the message describes as they are.
struct OptionsPage {
    bool iniExists = false;
    std::vector<Resolution> resolutions;  // the resolutions offered
    Resolution current;
    std::vector<int> classicValues;  // one per GameOptions::kDefs row, in its order
    std::vector<float> tuneValues;   // one per DX11TuneKeys::kKeys row, in its order
};

// The settings were written (or could not be).
struct OptionsSaved {
    bool ok = false;
};

OptionsPage optionsPage(const SettingsDocument& document, const DisplayInfo& display);

// Sets the managed lines named by the members of `values` (a non-object has
// none); rows without a member and every other line stay as they are.
void applyPageValues(SettingsDocument& document, const MiniJson::Value& values);
