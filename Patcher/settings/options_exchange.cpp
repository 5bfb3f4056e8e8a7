/*
 * Moves the whole settings page at once by walking the two option tables, leaving each row's
 * conversion to the game options functions. Values go out by position in table order but come back
 * by name, so a save may carry only some rows.
 */
#include "settings/options_exchange.h"

#include "_Common/DX11TuneKeys.h"

namespace {

const MiniJson::Value* member(const MiniJson::Value& values, const char* name) {
    return values.isObject() ? values.find(name) : nullptr;
}

}  // namespace

OptionsPage optionsPage(const SettingsDocument& document, const DisplayInfo& display) {
    OptionsPage page;
    page.iniExists = document.exists;
    page.current = currentResolution(document, display.primaryScreenSize());
    // Needs page.current set first, since that size is offered even when it is not in the fixed
    // list.
    page.resolutions = offeredResolutions(page.current, display.displayModes());
    for (const GameOptionDef& def : GameOptions::kDefs)
        page.classicValues.push_back(classicValueForPage(document, def));
    for (const DX11TuneKey& key : DX11TuneKeys::kKeys) page.tuneValues.push_back(tuneValueForPage(document, key));
    return page;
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
    // One dimension alone is ignored, leaving the stored pair whole.
    if (width && height) setResolutionFromPage(document, *width, *height);
}
