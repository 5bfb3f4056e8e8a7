#pragma once
// The item function of the single-file step: fetches one entry of the single
// list in its cheapest form (a cheaper form that fails gives way to the file
// itself, once, with the cause in the debug log), records it, and keeps the
// page informed.

#include <cstdint>
#include <vector>

#include "update/delta/fetch_form.h"
#include "update/record/record_keeper.h"
#include "update/steps/step_context.h"

class ProgressTracker;
struct FileEntry;

struct SingleFileStep {
    const StepContext& context;
    RecordKeeper& record;
    const std::vector<const FileEntry*>& singles;
    ProgressTracker& tracker;
    // The digests of the files on disk, for the patches that apply to them;
    // null: none known.
    const BaseDigests* bases = nullptr;

    // Every 50th file recorded asks for a write of the install record (the
    // caller sets the keeper's frequency; the keeper coalesces the asks), a
    // status line is posted after every 200th file completed.
    static constexpr std::uint32_t kRecordEvery = 50;
    static constexpr std::uint32_t kStatusEvery = 200;

    bool operator()(std::uint32_t index, std::int32_t worker) const;
};
