#pragma once
// What every step of an update run works with: where the files go, the
// session of the base URL, the servers the files come from (that session
// first, then the manifest's mirrors), the channel the page is told through,
// and the clock that times the pauses between attempts.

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
