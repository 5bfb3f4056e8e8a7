#include "update/launch/launcher_health_check.h"

#include <exception>
#include <memory>
#include <thread>
#include <utility>

#include "core/sha256.h"
#include "update/launch/detached_process.h"
#include "update/launch/launcher_health.h"
#include "update/launch/self_update_swap.h"

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kPollInterval{50};

std::function<void()>& folderRelease() {
    static std::function<void()> release;
    return release;
}

void releaseFolder() {
    if (auto release = std::exchange(folderRelease(), {})) release();
}

// Watches the started launcher until it reports, ends or runs out of time
// (`killed` then). True when it reported.
bool awaitReport(WatchedProcess& process, const fs::path& installDir, std::chrono::milliseconds bound, bool& killed) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (launcherReportedHealthy(installDir)) return true;
        if (process.ended()) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            process.kill();
            killed = true;
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    // A report written as it ended, or just as time ran out.
    return launcherReportedHealthy(installDir);
}

HealthVerdict rollBack(const fs::path& executable, const fs::path& installDir) {
    try {
        refuseLauncher(installDir, Sha256Hasher().hashFile(executable));
    } catch (const std::exception&) {
        // No hash provider: the swap is undone all the same.
    }
    if (!restoreOldPatcher(executable, installDir)) return HealthVerdict::NotRolledBack;  // the check stays
    endHealthCheck(installDir);
    return HealthVerdict::RolledBack;
}

}  // namespace

void setFolderRelease(std::function<void()> release) { folderRelease() = std::move(release); }

HealthVerdict checkNewLauncher(const fs::path& executable, const fs::path& installDir,
                               const std::vector<std::string>& arguments, std::chrono::milliseconds bound) {
    if (!beginHealthCheck(installDir)) {
        releaseFolder();
        startDetachedProcess(executable, arguments, installDir);
        return HealthVerdict::Unchecked;
    }
    std::vector<std::string> checked = arguments;
    checked.emplace_back(kHealthReportFlag);
    releaseFolder();
    std::unique_ptr<WatchedProcess> process = startWatchedProcess(executable, checked, installDir);
    if (!process) return rollBack(executable, installDir);
    bool killed = false;
    if (!awaitReport(*process, installDir, bound, killed)) return rollBack(executable, installDir);
    endHealthCheck(installDir);
    // Killed just as it reported: it works, and is started again.
    if (killed) startDetachedProcess(executable, arguments, installDir);
    return HealthVerdict::Healthy;
}

std::string_view healthVerdictText(HealthVerdict verdict) {
    switch (verdict) {
    case HealthVerdict::Healthy:
    case HealthVerdict::Unchecked: return {};
    case HealthVerdict::RolledBack: return kLauncherRolledBack;
    case HealthVerdict::NotRolledBack: break;
    }
    return kLauncherNotRolledBack;
}
