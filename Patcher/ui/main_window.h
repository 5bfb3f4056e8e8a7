#pragma once
// The desktop launcher: the borderless main window filled by the web view.

#include <string>

#include "core/patcher_context.h"

// Opens the main window and runs the UI loop until the launcher ends; returns
// the exit code (0). Without a usable display, writes why on stderr and
// returns 1 without opening anything. Call after the configuration is loaded.
int runMainWindow(int& argc, char**& argv, const PatcherContext& context);

// Tells the player that another launcher already has this install folder (a
// message box, and a line on stderr) and returns the exit code (0).
int showLauncherAlreadyOpen(int& argc, char**& argv, const char* text);

// Tells the player why the launcher does not start (a line on stderr, and a
// message box when there is a display).
void showStartRefusal(int& argc, char**& argv, const std::string& text);
