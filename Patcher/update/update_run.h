#pragma once
// The update run: from the first contact with the patch server to the ready
// message. Everything it has to tell goes through the channel's posts.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

#include "core/patcher_context.h"
#include "core/run_result.h"
#include "core/ui_channel.h"
#include "net/http_session.h"
#include "net/manifest_fetch.h"
#include "update/steps/step_clock.h"
#include "update/trust/utc_time.h"

// The last line of a run that was stopped.
inline constexpr const char* kUpdateStopped = "Mise a jour interrompue : elle reprendra au prochain lancement.";

// Free bytes on the disk of a folder; nullopt when unknown.
using FreeSpaceProbe = std::function<std::optional<std::uint64_t>(const std::filesystem::path& folder)>;

// For a host that installs a fetched patcher itself and lets the run go on
// with the game files (patcher-cli update): the launcher it replaces, and the
// swap, true when the new patcher is in place.
struct LauncherInstall {
    std::filesystem::path launcher;
    std::function<bool()> install;
};

// What the caller asks of an update run beyond the context.
struct UpdateRequest {
    // Null: a fetched patcher ends the run (SelfUpdatePending) for the host to swap.
    const LauncherInstall* launcherInstall = nullptr;
    // True: the run sees to the game files alone and leaves a newer patcher
    // to the next update run (a repair, which would otherwise end at every
    // run with the launcher's swap and never repair anything).
    bool gameFilesOnly = false;
};

// What tests and benchmarks change in a run; the product leaves it as it is.
struct RunSeams {
    StepClock* clock = nullptr;  // null: the real clock and real pauses
    HttpSessionOptions http;     // connection count and debug log come from the context
    std::uint64_t manifestMaxBytes = kManifestMaxBytes;
    // Empty: the install folder's disk is asked (its free bytes and its
    // allocation unit). A probe stands for a disk whose unit is one byte.
    FreeSpaceProbe freeSpace = {};
    WallClock wallClock = {};  // empty: the computer's clock judges the metadata's expiry
};

// One update run; returns when it has ended. The host runs it on a thread of
// its own (a repair, on the check run's thread). Once `stop` is requested,
// transfers end, no new file starts and the record is written (Stopped).
UpdateOutcome runUpdate(UiChannel& events, const PatcherContext& context, const RunSeams& seams = {},
                        const UpdateRequest& request = {}, std::stop_token stop = {});
