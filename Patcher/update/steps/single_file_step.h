#pragma once
// The item function of the single-file step: fetches one entry of the single
// list, records it, and keeps the page informed.

#include <cstdint>
#include <vector>

#include "update/record/record_keeper.h"
#include "update/steps/step_context.h"

class ProgressTracker;
struct FileEntry;

struct SingleFileStep {
    const StepContext& context;
    RecordKeeper& record;
    const std::vector<const FileEntry*>& singles;
    ProgressTracker& tracker;

    // Every 50th file recorded asks for a write of the install record (the
    // caller sets the keeper's frequency; the keeper coalesces the asks), a
    // status line is posted after every 200th file completed.
    static constexpr std::uint32_t kRecordEvery = 50;
    static constexpr std::uint32_t kStatusEvery = 200;

    bool operator()(std::uint32_t index, std::int32_t worker) const;
};
