#include "ui/check_command.h"

#include <exception>
#include <memory>

#include "ui/launcher_actions.h"

CheckOutcome runCheckCommand(const UpdateCommandOutput& output, bool repair, RunService& runs, EventQueue& events,
                             const std::function<void(const RunTicket&)>& started) {
    const auto run = printRun(output, runs, repair ? RunKind::Repair : RunKind::Verify, events, started);
    if (!run) return CheckOutcome::Failed;
    if (const auto* outcome = std::get_if<CheckOutcome>(&run->result)) return *outcome;
    return CheckOutcome::Failed;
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
