#include "ui/run_service.h"

#include <exception>
#include <thread>
#include <utility>

namespace {

RunResult failedRun(RunKind kind) {
    if (kind == RunKind::Update) return UpdateOutcome::Failed;
    return CheckOutcome::Failed;
}

}  // namespace

RunService::RunService(std::shared_ptr<UiChannel> channel, Engine engine, Starter starter)
    : channel_(std::move(channel)),
      engine_(std::move(engine)),
      starter_(std::move(starter)) {}

void RunService::startDetached(std::function<void()> job) { std::thread(std::move(job)).detach(); }

RunStart RunService::start(RunKind kind) {
    bool expected = false;
    if (!shared_->busy.compare_exchange_strong(expected, true)) return RunRefusal::Busy;
    std::stop_source stop;
    auto job = [shared = shared_, channel = channel_, engine = engine_, kind, token = stop.get_token()] {
        RunResult result = failedRun(kind);
        try {
            if (engine) result = engine(kind, *channel, token, shared->memory);
        } catch (...) {
            // Nothing may escape a detached thread; the run has said what it could.
        }
        // Open before the last event: a host that has handled RunEnded may
        // start the next run at once.
        shared->busy.store(false);
        try {
            PostRunEnded(*channel, result);
        } catch (...) {}
    };
    try {
        starter_(std::move(job));
    } catch (const std::exception&) {
        shared_->busy.store(false);  // no thread, so nothing else would open the gate
        return RunRefusal::NoThread;
    }
    return RunTicket(std::move(stop));
}

RunService::Engine RunService::productEngine(const PatcherContext& context, const LauncherInstall* launcherInstall) {
    return [context, launcherInstall](RunKind kind, UiChannel& events, std::stop_token stop,
                                      VerificationMemory& memory) -> RunResult {
        if (kind == RunKind::Update)
            return runUpdate(events, context, {}, {.launcherInstall = launcherInstall}, std::move(stop));
        return runCheck(events, context, kind == RunKind::Repair, memory, {}, std::move(stop));
    };
}
