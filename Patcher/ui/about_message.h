#pragma once
// {"type":"about","build":26,"installDir":"...","logFile":"..."}: what the
// page's "Assistance" and "A propos" tabs show of this launcher, sent with the
// settings when the page has loaded.

#include "core/patcher_context.h"
#include "core/text.h"

struct LauncherAbout {
    int build = 0;
    std::filesystem::path installDir;
    std::filesystem::path logFile;
};

WideString aboutMessage(const PatcherContext& context);
