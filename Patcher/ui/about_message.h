#pragma once
// What the page's "Assistance" and "A propos" tabs show of this launcher, sent
// with the settings when the page has loaded (the "about" page message).

#include <filesystem>

#include "core/patcher_context.h"

struct LauncherAbout {
    int build = 0;
    std::filesystem::path installDir;
    std::filesystem::path logFile;
};

LauncherAbout aboutMessage(const PatcherContext& context);
