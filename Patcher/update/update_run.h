#pragma once
// The update run: from the first contact with the patch server to the ready
// message. Everything it has to tell goes through the channel's posts.

#include <filesystem>
#include <string>

#include "core/ui_channel.h"
#include "net/http_session.h"
#include "update/step_clock.h"

struct UpdateRunSettings {
    std::filesystem::path installDir;
    std::string baseUrl;
    int connectionCount = 4;
    int patcherBuild = 26;
    StepClock* clock = nullptr;    // null: the real clock and real pauses
    HttpSessionOptions http;       // its connection count is taken from above
};

// The settings of this process (install directory, base URL, connection count,
// build number) as fixed at start-up.
UpdateRunSettings processUpdateRunSettings();

// Thread entry used by the page host on its detached thread: one update run with
// the process's settings, then the busy flag is cleared (on every way out).
void runUpdate(UiChannel& events);

// The run itself; returns when it has ended. Leaves the busy flag alone, so a
// repair can call it on the check run's thread.
void runUpdateWith(UiChannel& events, const UpdateRunSettings& settings);
