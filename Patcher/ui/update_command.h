#pragma once
// patcher-cli update: one update run for people. Status lines are printed as
// they come; progress is one live line on a terminal, or a plain line whenever
// the whole percent changes when the output is a file or a pipe.

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>

#include "core/ui_channel.h"
#include "ui/event_queue.h"
#include "ui/run_service.h"
#include "update/update_run.h"

struct UpdateCommandOutput {
    std::ostream& out;
    bool terminal = false;
    std::size_t width = 0;  // terminal columns, 0 when unknown
};

// Exit status of patcher-cli when a run fetched a new patcher.
inline constexpr int kSelfUpdateExitCode = 3;
// Exit status of patcher-cli when Ctrl-C stopped its run (128 + SIGINT, as shells report it).
inline constexpr int kStoppedExitCode = 130;

struct PrintedRun {
    RunResult result;
    bool canPlay = false;  // what the last ready message said
};

// Starts a run of `kind` on `runs`, whose channel is `events`, hands its
// ticket to `started` (when given), and prints what the run posts until its
// RunEnded. Nullopt, with nothing printed, when the run could not start.
std::optional<PrintedRun> printRun(const UpdateCommandOutput& output, RunService& runs, RunKind kind,
                                   EventQueue& events, const std::function<void(const RunTicket&)>& started = {});

struct PrintedUpdate {
    UpdateOutcome outcome = UpdateOutcome::Failed;  // also when the run could not start
    bool canPlay = false;                           // what the last ready message said
};

// One update run printed, as printRun does.
PrintedUpdate runUpdateCommand(const UpdateCommandOutput& output, RunService& runs, EventQueue& events,
                               const std::function<void(const RunTicket&)>& started = {});

// 0 when the game may be played (the installation is complete, or the server
// was out of reach and the installed client may still start), 1 otherwise,
// kSelfUpdateExitCode when a new patcher was fetched, kStoppedExitCode when
// the run was stopped.
int updateExitCode(const PrintedUpdate& update);
