#include "update/launch/self_update_swap.h"

#include <exception>
#include <system_error>

#include "core/text.h"
#include "update/launch/detached_process.h"
#include "update/launch/launcher_health.h"
#include "update/download/self_update_download.h"

namespace fs = std::filesystem;

namespace {

// A rename, or a copy and delete where a rename cannot cross file systems.
bool moveReplacing(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    if (ec != std::errc::cross_device_link) return false;
    ec.clear();
    if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) || ec) return false;
    fs::remove(from, ec);
    return true;
}

}  // namespace

SwapOutcome swapPatcher(const fs::path& executable, const fs::path& installDir, bool startNew) {
    const fs::path newPatcher = installDir / narrowToPath(kNewPatcherName);
    const fs::path oldPatcher = installDir / narrowToPath(kOldPatcherName);

    std::error_code ec;
    fs::remove(oldPatcher, ec);
    ec.clear();
    fs::rename(executable, oldPatcher, ec);
    if (ec) return SwapOutcome::RenameFailed;
    if (!moveReplacing(newPatcher, executable)) {
        // Leaving the patcher only as Patcher.old.exe would leave nothing to
        // start next time (and the next run deletes that file).
        fs::rename(oldPatcher, executable, ec);
        return SwapOutcome::MoveFailed;
    }
    makeStartable(executable);
    if (startNew) startPatcherProcess(executable, installDir);  // nothing is shown on failure
    return SwapOutcome::Swapped;
}

bool restoreOldPatcher(const fs::path& executable, const fs::path& installDir) {
    const fs::path oldPatcher = installDir / narrowToPath(kOldPatcherName);
    const fs::path failed = installDir / narrowToPath(kFailedPatcherName);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(oldPatcher, ec))) return false;
    fs::remove(failed, ec);
    if (!moveReplacing(executable, failed)) return false;
    if (moveReplacing(oldPatcher, executable)) return true;
    // Neither patcher under the launcher's name: the new one comes back rather than none.
    moveReplacing(failed, executable);
    return false;
}

bool startPatcherProcess(const fs::path& executable, const fs::path& workingDir) {
    return startDetachedProcess(executable, {}, workingDir) == DetachedStart::Started;
}

std::string_view swapFailureText(SwapOutcome outcome) {
    switch (outcome) {
    case SwapOutcome::Swapped: return {};
    case SwapOutcome::RenameFailed: return kSwapRenameFailed;
    case SwapOutcome::MoveFailed: break;
    }
    return kSwapMoveFailed;
}
