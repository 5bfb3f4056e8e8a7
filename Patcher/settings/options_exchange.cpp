#include "settings/options_exchange.h"

#include "_Common/DX11TuneKeys.h"
#include "settings/game_options.h"

namespace {

const MiniJson::Value* member(const MiniJson::Value& values, const char* name) {
    return values.isObject() ? values.find(name) : nullptr;
}

void appendTuneRow(std::string& out, const DX11TuneKey& key) {
    out += "{\"id\":\"";
    out += key.id;
    out += "\",\"label\":\"";
    out += key.label;
    out += "\",\"hint\":";
    if (key.hint) {
        out += '"';
        out += key.hint;
        out += '"';
    } else {
        out += "null";
    }
    out += ",\"def\":" + formatDecimal(key.def);
    out += ",\"min\":" + formatDecimal(key.min);
    out += ",\"max\":" + formatDecimal(key.max);
    out += ",\"step\":" + formatDecimal(key.step);
    out += ",\"kind\":" + std::to_string(key.kind);
    out += ",\"group\":" + std::to_string(key.group);
    out += '}';
}

}  // namespace

OptionsPage optionsPage(const SettingsDocument& document, const DisplayInfo& display) {
    OptionsPage page;
    page.iniExists = document.exists;
    page.current = currentResolution(document, display.primaryScreenSize());
    page.resolutions = offeredResolutions(page.current, display.displayModes());
    for (const GameOptionDef& def : GameOptions::kDefs) page.classicValues.push_back(classicValueForPage(document, def));
    for (const DX11TuneKey& key : DX11TuneKeys::kKeys) page.tuneValues.push_back(tuneValueForPage(document, key));
    return page;
}

std::string buildOptionsText(const SettingsDocument& document, const DisplayInfo& display) {
    const Resolution current = currentResolution(document, display.primaryScreenSize());
    const std::vector<Resolution> offered = offeredResolutions(current, display.displayModes());

    std::string out = "{\"type\":\"options\",\"iniExists\":";
    out += document.exists ? "true" : "false";
    out += ",\"resolutions\":[";
    for (std::size_t i = 0; i < offered.size(); ++i) {
        if (i > 0) out += ',';
        out += '[' + std::to_string(offered[i].width) + ',' + std::to_string(offered[i].height) + ']';
    }
    out += "],\"tuneGroups\":[";
    for (std::size_t i = 0; i < DX11TuneKeys::kGroupTitles.size(); ++i) {
        if (i > 0) out += ',';
        out += '"';
        out += DX11TuneKeys::kGroupTitles[i];
        out += '"';
    }
    out += "],\"tune\":[";
    for (std::size_t i = 0; i < DX11TuneKeys::kKeys.size(); ++i) {
        if (i > 0) out += ',';
        appendTuneRow(out, DX11TuneKeys::kKeys[i]);
    }
    out += "],\"values\":{\"resWidth\":" + std::to_string(current.width);
    out += ",\"resHeight\":" + std::to_string(current.height);
    for (const GameOptionDef& def : GameOptions::kDefs) {
        out += ",\"";
        out += def.pageId;
        out += "\":" + std::to_string(classicValueForPage(document, def));
    }
    for (const DX11TuneKey& key : DX11TuneKeys::kKeys) {
        out += ",\"";
        out += key.id;
        out += "\":" + formatDecimal(tuneValueForPage(document, key));
    }
    out += "}}";
    return out;
}

std::string buildOptionsSavedText(bool ok) {
    return std::string("{\"type\":\"optionsSaved\",\"ok\":") + (ok ? "true" : "false") + "}";
}

void applyPageValues(SettingsDocument& document, const MiniJson::Value& values) {
    for (const GameOptionDef& def : GameOptions::kDefs) {
        if (const MiniJson::Value* value = member(values, def.pageId)) setClassicFromPage(document, def, *value);
    }
    for (const DX11TuneKey& key : DX11TuneKeys::kKeys) {
        if (const MiniJson::Value* value = member(values, key.id)) setTuneFromPage(document, key, *value);
    }
    const MiniJson::Value* width = member(values, "resWidth");
    const MiniJson::Value* height = member(values, "resHeight");
    if (width && height) setResolutionFromPage(document, *width, *height);
}
