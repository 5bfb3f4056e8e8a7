/*
 * Runs a verify or repair through printRun, turns its outcome into an exit status, and can swap in
 * a fetched patcher at the end. RunWatch locks its flag for both writing and reading, so the run's
 * thread and the reader may differ.
 */
#include "ui/check_command.h"

#include <exception>
#include <memory>

#include "ui/launcher_actions.h"

void RunWatch::note(const UiEvent& event) {
    if (!event.get<ApplySelfUpdateRequest>()) return;
    std::lock_guard<std::mutex> guard(lock_);
    selfUpdate_ = true;
}

bool RunWatch::selfUpdatePosted() const {
    std::lock_guard<std::mutex> guard(lock_);
    return selfUpdate_;
}

CheckOutcome runCheckCommand(const UpdateCommandOutput& output, bool repair,
                             const std::function<CheckOutcome(UiChannel& events, bool repair)>& checkRun) {
    // Starts as Failed, so a run that ends without storing an outcome counts as a failure. The
    // shared pointer keeps the slot alive as long as any copy of the callback.
    auto outcome = std::make_shared<CheckOutcome>(CheckOutcome::Failed);
    printRun(output, [outcome, checkRun, repair](UiChannel& events) { *outcome = checkRun(events, repair); });
    return *outcome;
}

int checkExitCode(CheckOutcome outcome) {
    switch (outcome) {
    case CheckOutcome::Intact:
    case CheckOutcome::Repaired: return 0;
    case CheckOutcome::SelfUpdatePending: return kSelfUpdateExitCode;
    case CheckOutcome::Stopped: return kStoppedExitCode;
    case CheckOutcome::ProblemsFound:
    case CheckOutcome::RepairIncomplete:
    case CheckOutcome::Failed: break;
    }
    return 1;
}

// An exception from the swap ends like a failed swap: the caller gets `code` back, and
// selfUpdateCode only after Swapped.
int exitAfterRun(int code, bool selfUpdatePending, int selfUpdateCode, const std::filesystem::path& installDir,
                 ErrorMessageBox& messageBox) {
    if (!selfUpdatePending) return code;
    try {
        // A swap that failed installed nothing: the run's own code stands.
        if (swapPatcherShowingFailure(installDir / patcherExecutableName(), installDir, false, messageBox) ==
            SwapOutcome::Swapped)
            return selfUpdateCode;
    } catch (const std::exception&) {
        // The next run tries again.
    }
    return code;
}
