#pragma once
// How a run ended, for whoever started it: the update run's outcome or the
// check run's. The status lines say it for people; these say it for code.

#include <variant>

enum class UpdateOutcome {
    UpToDate,           // nothing had to be fetched ("A jour.")
    Updated,            // every missing file arrived ("Pret a jouer.", or the line saying the record stayed old)
    Offline,            // the server could not be reached
    Failed,             // bad address or manifest, or files that did not arrive
    SelfUpdatePending,  // a newer patcher was downloaded; the host swaps it in
    Stopped,            // the run's stop was requested; the record holds what arrived
};

enum class CheckOutcome {
    Intact,             // every file is right (for a repair: nothing to repair)
    ProblemsFound,      // a verify found missing or corrupt files
    Repaired,           // a repair fetched the bad files again
    RepairIncomplete,   // a repair's update run did not complete
    Failed,             // the manifest could not be fetched or read
    SelfUpdatePending,  // a repair's update run downloaded a newer patcher
    Stopped,            // a repair's update run was stopped
};

using RunResult = std::variant<UpdateOutcome, CheckOutcome>;

// True when the run fetched a newer patcher for the host to swap in.
inline bool fetchedNewPatcher(const RunResult& result) {
    if (const auto* update = std::get_if<UpdateOutcome>(&result)) return *update == UpdateOutcome::SelfUpdatePending;
    return std::get<CheckOutcome>(result) == CheckOutcome::SelfUpdatePending;
}
