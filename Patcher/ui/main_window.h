#pragma once
// The desktop launcher: the borderless main window filled by the web view.

#include <functional>
#include <string>

#include "core/patcher_context.h"

// Requests to come to the front, from a second launcher on the same folder:
// the UI loop watches `fd` and, when it is readable, calls `answer`, which
// tells whether the window is to come to the front (restored if minimised).
struct RaiseRequests {
    int fd = -1;
    std::function<bool()> answer;
};

// Opens the main window and runs the UI loop until the launcher ends; returns
// the exit code (0). Without a usable display, writes why on stderr and
// returns 1 without opening anything. Call after the configuration is loaded.
int runMainWindow(int& argc, char**& argv, const PatcherContext& context, RaiseRequests raise = {});

// Tells the player that another launcher already has this install folder (a
// message box, and a line on stderr) and returns the exit code (0).
int showLauncherAlreadyOpen(int& argc, char**& argv, const char* text);

// Tells the player why the launcher does not start (a line on stderr, and a
// message box when there is a display).
void showStartRefusal(int& argc, char**& argv, const std::string& text);
