/*
 * Converts settings between the text lines of a SettingsDocument and the numbers the page shows,
 * in both directions. Table values are clamped on reading and again on writing, so an out-of-range
 * number in the file or from the page is pulled back to its row's bounds. The setters change only
 * the document passed in; saving it is left to the caller. The resolution takes its own path: two
 * numbers on one line, and a list of choices built from the display modes.
 */
#include "settings/game_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// The page's number truncated toward zero; values beyond 32 bits saturate
// rather than overflow. Not a number (or NaN) gives `fallback`.
int truncatedInteger(const MiniJson::Value& value, int fallback) {
    if (!value.isNumber() || std::isnan(value.number())) return fallback;
    // The limit must come before the cast, because converting a double outside the int range is
    // undefined: 3e9 ends as 2147483647, -2.7 as -2.
    const double limited = std::clamp(std::trunc(value.number()), static_cast<double>(std::numeric_limits<int>::min()),
                                      static_cast<double>(std::numeric_limits<int>::max()));
    return static_cast<int>(limited);
}

int invert(int n) { return n == 0 ? 1 : 0; }

float clampTune(float f, const DX11TuneKey& key) {
    if (f < key.min) return key.min;
    return std::min(f, key.max);
}

constexpr std::array<Resolution, 15> kFixedResolutions = {{
    {800, 600},
    {1024, 768},
    {1152, 864},
    {1280, 720},
    {1280, 800},
    {1280, 1024},
    {1366, 768},
    {1440, 900},
    {1600, 900},
    {1600, 1200},
    {1680, 1050},
    {1920, 1080},
    {1920, 1200},
    {2560, 1440},
    {3840, 2160},
}};

}  // namespace

std::string formatDecimal(float value) {
    char buffer[32];
    // The longest results, such as -1.17549e-38, fit well within the buffer, so the length never
    // runs past it.
    const int length = std::snprintf(buffer, sizeof buffer, "%g", static_cast<double>(value));
    return std::string(buffer, length > 0 ? static_cast<std::size_t>(length) : 0);
}

int classicValueForPage(const SettingsDocument& document, const GameOptionDef& def) {
    int n = getInteger(document, def.fileKey, def.fileDefault);
    // Clamped before inverting because min and max bound the file's number: SFXRenderOff 7 becomes
    // 1, which the page sees as 0.
    n = std::clamp(n, def.min, def.max);
    return def.inverted ? invert(n) : n;
}

void setClassicFromPage(SettingsDocument& document, const GameOptionDef& def, const MiniJson::Value& value) {
    // The default is already in the file's sense and must skip the inversion below; otherwise
    // spellSfx would store 1 instead of 0.
    if (!value.isNumber() || std::isnan(value.number())) {
        setValue(document, def.fileKey, std::to_string(def.fileDefault));
        return;
    }
    int n = truncatedInteger(value, def.fileDefault);
    if (def.inverted) n = invert(n);
    n = std::clamp(n, def.min, def.max);
    setValue(document, def.fileKey, std::to_string(n));
}

float tuneValueForPage(const SettingsDocument& document, const DX11TuneKey& key) {
    return clampTune(getDecimal(document, key.id, key.def), key);
}

void setTuneFromPage(SettingsDocument& document, const DX11TuneKey& key, const MiniJson::Value& value) {
    float f = key.def;
    if (value.isNumber() && !std::isnan(value.number())) {
        // Clamped while still a double: a value beyond the float range has no
        // float to become.
        const double limited = std::clamp(value.number(), static_cast<double>(key.min), static_cast<double>(key.max));
        f = static_cast<float>(limited);
    }
    // Clamped here too because the default arrives without passing the clamp above.
    setValue(document, key.id, formatDecimal(clampTune(f, key)));
}

Resolution currentResolution(const SettingsDocument& document, Resolution screenSize) {
    int width = 0;
    int height = 0;
    if (getPair(document, GameOptions::kResolutionKey, width, height) && width > 0 && height > 0) {
        return {width, height};
    }
    return screenSize;
}

void setResolutionFromPage(SettingsDocument& document, const MiniJson::Value& width, const MiniJson::Value& height) {
    // Something other than a number becomes 0, which fails the lower bounds, so the document keeps
    // its old line.
    const int w = truncatedInteger(width, 0);
    const int h = truncatedInteger(height, 0);
    if (w < 640 || w > 16384 || h < 480 || h > 16384) return;
    setValue(document, GameOptions::kResolutionKey, std::to_string(w) + " " + std::to_string(h));
}

std::vector<Resolution> offeredResolutions(Resolution current, const std::vector<Resolution>& displayModes) {
    int largestWidth = 800;
    int largestHeight = 600;
    // Width and height peak separately, perhaps in different modes: 1920x1080 and 1600x1200
    // together also admit 1920x1200.
    for (const Resolution& mode : displayModes) {
        largestWidth = std::max(largestWidth, mode.width);
        largestHeight = std::max(largestHeight, mode.height);
    }
    std::vector<Resolution> offered;
    for (const Resolution& fixed : kFixedResolutions) {
        if (fixed.width <= largestWidth && fixed.height <= largestHeight) offered.push_back(fixed);
    }
    if (current.width >= 1 && current.height >= 1 &&
        std::find(offered.begin(), offered.end(), current) == offered.end()) {
        offered.push_back(current);
    }
    // Orders by width, then height, as Resolution's members are declared; the current size
    // appended last moves to its place.
    std::sort(offered.begin(), offered.end());
    return offered;
}
