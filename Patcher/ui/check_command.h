#pragma once
// patcher-cli verify and repair: one check run for people, printed as update
// prints its run. And what patcher-cli must know of a run to end: whether it
// fetched a new patcher, what the check found, whether the installation ended
// complete.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/ui_channel.h"
#include "ui/update_command.h"
#include "ui/error_message_box.h"

// Filled on the run's thread as it posts, read once the run has ended.
class RunWatch {
public:
    void note(const UiEvent& event);

    bool selfUpdatePosted() const;
    // True when a check message came with no problem file and no error.
    bool checkFoundNothing() const;
    // True when a check message came without an error.
    bool checkTookPlace() const;
    // True when the last ready message ended a complete update ("Pret a jouer.",
    // or "A jour." when nothing had to be fetched).
    bool endedComplete() const;

private:
    mutable std::mutex lock_;
    bool selfUpdate_ = false;
    bool checked_ = false;
    bool checkClean_ = false;
    std::string lastStatus_;
    bool complete_ = false;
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

// Exit status of patcher-cli when a run fetched a new patcher.
inline constexpr int kSelfUpdateExitCode = 3;

// Runs the check run (`checkRun(events, repair)`, which clears the busy flag when
// it ends) and prints what it posts. Returns 0 when the installation was intact
// or has been repaired, 1 otherwise; `watch` then holds what the run posted.
int runCheckCommand(const UpdateCommandOutput& output, bool repair,
                    const std::function<void(UiChannel& events, bool repair)>& checkRun,
                    const std::shared_ptr<RunWatch>& watch);

// How patcher-cli ends once its run is over. When the run fetched a new
// patcher, that patcher replaces the launcher's executable in `installDir` (this
// program stays as it is, and nothing is started) and the status is
// `selfUpdateCode`, whether or not the swap succeeded; otherwise `code`.
int exitAfterRun(int code, const RunWatch& watch, int selfUpdateCode, const std::filesystem::path& installDir,
                 ErrorMessageBox& messageBox);
