#pragma once
// The bundle step of an update run and the hand-back that follows it: the
// chosen bundles fetched and unpacked on the parallel runner, then the files
// they could not deliver returned to the single-file step.

#include <cstdint>
#include <filesystem>
#include <mutex>

#include "core/ui_channel.h"
#include "update/install_record.h"
#include "update/step_clock.h"

class HttpSession;
struct BundleDecision;
struct ServerManifest;

struct BundleStep {
    BundleDecision& decision;          // its covered set loses what is handed back
    const ServerManifest& manifest;
    const std::filesystem::path& installDir;
    const HttpSession& session;
    UiChannel& events;
    StepClock& clock;
    std::mutex& stepLock;
    RecordedHashes& recorded;
    const std::filesystem::path& recordPath;
    std::int32_t installedVersion;
    int connectionCount;
};

// Runs the step when the decision chose bundles, then the hand-back (also
// after a failed step). False only when the parallel runner failed (a task
// threw), in which case the update must not go on to single files.
bool runBundleStep(const BundleStep& step);
