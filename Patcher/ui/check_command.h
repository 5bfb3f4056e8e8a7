#pragma once
// patcher-cli verify and repair: one check run for people, printed as update
// prints its run. And how patcher-cli ends once a run has fetched a new
// patcher.

#include <filesystem>
#include <functional>
#include <mutex>

#include "core/ui_channel.h"
#include "ui/error_message_box.h"
#include "ui/update_command.h"
#include "update/check_run.h"

// Notes, on the run's thread, whether a run posted the self-update; read once
// the run has ended (the --stdio host's runs return nothing to patcher-cli).
class RunWatch {
public:
    void note(const UiEvent& event);
    bool selfUpdatePosted() const;

private:
    mutable std::mutex lock_;
    bool selfUpdate_ = false;
};

// A channel that lets a RunWatch see every event before passing it on.
class WatchedChannel final : public UiChannel {
public:
    WatchedChannel(UiChannel& next, RunWatch& watch) : next_(next), watch_(watch) {}
    void post(UiEvent event) override {
        watch_.note(event);
        next_.post(std::move(event));
    }

private:
    UiChannel& next_;
    RunWatch& watch_;
};

// Runs the check run (`checkRun(events, repair)`) as printRun does, and returns
// its outcome.
CheckOutcome runCheckCommand(const UpdateCommandOutput& output, bool repair,
                             const std::function<CheckOutcome(UiChannel& events, bool repair)>& checkRun);

// 0 when the installation was intact or has been repaired, 1 otherwise,
// kSelfUpdateExitCode when a new patcher was fetched, kStoppedExitCode when
// a repair was stopped.
int checkExitCode(CheckOutcome outcome);

// How patcher-cli ends once its run is over. When the run fetched a new
// patcher, that patcher replaces the launcher's executable in `installDir` (this
// program stays as it is, and nothing is started) and the status is
// `selfUpdateCode` when it did; a swap that failed shows its message and
// leaves `code`, as does a run without a new patcher.
int exitAfterRun(int code, bool selfUpdatePending, int selfUpdateCode, const std::filesystem::path& installDir,
                 ErrorMessageBox& messageBox);
