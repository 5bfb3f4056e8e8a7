#pragma once
// {"type":"about","build":26,"installDir":"...","logFile":"..."}: what the
// page's "Assistance" and "A propos" tabs show of this launcher, sent with the
// settings when the page has loaded.

#include "core/patcher_context.h"
#include "core/text.h"

WideString aboutMessage(const PatcherContext& context);
