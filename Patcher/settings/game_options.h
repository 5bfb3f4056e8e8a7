#pragma once
// The settings the launcher manages in zhon.ini: the classic table, the
// rendering tuning table (_Common/DX11TuneKeys.h) and the resolution, with the
// conversions between the file's values and the page's.

#include <array>
#include <compare>
#include <string>
#include <vector>

#include "_Common/DX11TuneKeys.h"
#include "core/mini_json.h"
#include "settings/settings_file.h"

struct GameOptionDef {
    const char* pageId;
    const char* fileKey;
    int fileDefault;  // bounds and default as the file holds them
    int min;
    int max;
    bool inverted;  // the file states the setting in the negative
};

class GameOptions {
public:
    static constexpr std::array<GameOptionDef, 18> kDefs = {{
        {"fullscreen", "fullscreen", 1, 0, 1, false},
        {"fpsLimit", "fpslimit", 0, 0, 1000, false},
        {"vsync", "vsync", 0, 0, 1, false},
        {"texture", "texture", 1, 0, 2, false},
        {"detail", "detail", 1, 0, 2, false},
        {"distant", "distant", 1, 0, 2, false},
        {"shadow", "shadow", 2, 0, 2, false},
        {"weather", "WEATHEREFFECT", 1, 0, 1, false},
        {"night", "NIGHT", 1, 0, 1, false},
        {"spellSfx", "SFXRenderOff", 0, 0, 1, true},
        {"itemSfx", "SFXItemRenderOff", 0, 0, 1, true},
        {"damage", "DamageRender", 0, 0, 1, false},
        {"nameSelf", "PRenderName", 1, 0, 1, false},
        {"nameOthers", "OPRenderName", 1, 0, 1, false},
        {"nameMonsters", "NRenderName", 1, 0, 1, false},
        {"cameraLock", "CameraLock", 1, 0, 1, false},
        {"freeZoom", "ZOOMLIMIT", 1, 0, 1, true},
        {"windowAlpha", "WindowAlpha", 255, 0, 255, false},
    }};

    static constexpr const char* kResolutionKey = "resolution";
    static constexpr const char* kFileName = "zhon.ini";
};

struct Resolution {
    int width = 0;
    int height = 0;
    auto operator<=>(const Resolution&) const = default;
};

// "%g": six significant digits, no trailing zeros, exponent only when needed.
std::string formatDecimal(float value);

int classicValueForPage(const SettingsDocument& document, const GameOptionDef& def);
// `value` is the page's member; one that is not a number writes the default.
void setClassicFromPage(SettingsDocument& document, const GameOptionDef& def, const MiniJson::Value& value);

float tuneValueForPage(const SettingsDocument& document, const DX11TuneKey& key);
void setTuneFromPage(SettingsDocument& document, const DX11TuneKey& key, const MiniJson::Value& value);

// The file's pair when both numbers are positive, else `screenSize`.
Resolution currentResolution(const SettingsDocument& document, Resolution screenSize);
// Writes the pair only when 640 <= width <= 16384 and 480 <= height <= 16384.
void setResolutionFromPage(SettingsDocument& document, const MiniJson::Value& width, const MiniJson::Value& height);

// The fixed resolutions that fit the largest display mode (800x600 when there
// are no modes), plus `current` when it is set and missing, sorted.
std::vector<Resolution> offeredResolutions(Resolution current, const std::vector<Resolution>& displayModes);
