#pragma once
// What every step of an update run works with: where the files go, the session
// they come through, the channel the page is told through, and the clock that
// times the pauses between attempts, and the servers the files may come from
// (the session's first).

#include <filesystem>

#include "core/ui_channel.h"
#include "update/steps/step_clock.h"

class HttpSession;
class ServerList;

struct StepContext {
    const std::filesystem::path& installDir;
    const HttpSession& session;
    UiChannel& events;
    StepClock& clock;
    const ServerList& servers;
};
