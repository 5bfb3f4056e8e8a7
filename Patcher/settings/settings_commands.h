#pragma once
// What the page command dispatcher calls for the settings and news commands.
// Everything here runs on the UI thread except the news fetch itself.

#include <filesystem>

#include "core/mini_json.h"
#include "core/patcher_context.h"
#include "core/text.h"
#include "core/ui_channel.h"
#include "settings/link_opener.h"
#include "settings/options_exchange.h"

// The "options" page message, read afresh from zhon.ini in `installDir`. Sent
// when the page has loaded, for "getOptions" and after a successful save.
OptionsPage optionsMessage(const std::filesystem::path& installDir);

struct SaveOptionsResult {
    bool ok = false;
    OptionsSaved message;  // the "optionsSaved" page message
};

// "saveOptions": writes the command's "values" member into zhon.ini in
// `installDir`. A command without "values" writes nothing and fails. Send
// `message`, then, when `ok`, optionsMessage() again.
SaveOptionsResult saveOptions(const std::filesystem::path& installDir, const MiniJson::Value& command);

// "getNews": starts one news fetch from the context's server on a new detached
// thread, which posts one NewsArrived (PostNews) to
// `events`. `events` must outlive the thread: pass the channel that lives as
// long as the process.
void startNewsFetch(UiChannel& events, const PatcherContext& context);

// "openUrl": see link_opener.h (openLink, desktopLinkOpener, StreamLinkOpener).
