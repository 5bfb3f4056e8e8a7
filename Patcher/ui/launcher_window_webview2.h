#pragma once
// The whole launcher on Windows: the main window filled by the WebView2 view,
// the web view host, the event channel and the page command dispatcher; the
// native fallback view when the web view cannot be had or is lost.

#include <windows.h>

#include "core/patcher_context.h"

// Creates the main window and runs the message loop until the quit message;
// returns its code (0).
int runMainWindow(HINSTANCE instance, int showCommand, const PatcherContext& context);
