#pragma once
// patcher-cli verify and repair: one check run for people, printed as update
// prints its run. And how patcher-cli ends once a run has fetched a new
// patcher.

#include <filesystem>
#include <functional>

#include "core/ui_channel.h"
#include "ui/error_message_box.h"
#include "ui/update_command.h"
#include "update/check/check_run.h"

// One check run (a repair when `repair`) printed as printRun does; its
// outcome, Failed when it could not start.
CheckOutcome runCheckCommand(const UpdateCommandOutput& output, bool repair, RunService& runs, EventQueue& events,
                             const std::function<void(const RunTicket&)>& started = {});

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
