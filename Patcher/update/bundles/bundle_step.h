#pragma once
// The bundle step of an update run and the hand-back that follows it: the
// chosen bundles fetched and unpacked on the parallel runner, then the files
// they could not deliver returned to the single-file step.

#include "update/record/record_keeper.h"
#include "update/steps/step_context.h"

struct BundleDecision;
struct ServerManifest;

struct BundleStep {
    const StepContext& context;
    RecordKeeper& record;
    BundleDecision& decision;  // its covered set loses what is handed back
    const ServerManifest& manifest;
    int connectionCount;
};

// Runs the step when the decision chose bundles, then the hand-back (also
// after a failed step). False only when the parallel runner failed (a task
// threw), in which case the update must not go on to single files.
bool runBundleStep(const BundleStep& step);
