// The launcher's entry point: the version query, the install folder (its own,
// or the one --dir names), the configuration, then the desktop window until
// the launcher ends.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/instance_lock.h"
#include "app/instance_signal.h"
#include "app/startup.h"
#include "net/debug_log.h"
#include "ui/cli_options.h"
#include "ui/main_window.h"
#include "update/launch/launcher_health_check.h"

int main(int argc, char** argv) {
    if (asksForVersion(commandLineText(argc, argv))) {
        printVersion();
        return 0;
    }
    std::string error;
    std::filesystem::path installDir;  // empty: the executable's own folder
    if (const auto dir = parseLauncherDir(commandLineArguments(argc, argv), error); dir && !dir->empty())
        installDir = existingInstallDir(*dir, error);
    if (!error.empty()) {
        showStartRefusal(argc, argv, error);
        std::fflush(nullptr);
        std::_Exit(2);
    }
    std::vector<std::string> configNotes;
    PatcherContext context = prepareProcess(installDir, &configNotes);
    context.reportsHealth = asksForHealthReport(commandLineArguments(argc, argv));
    auto instanceLock = lockInstallDir(context.installDir, kRestartPatience);
    int code = 0;
    if (instanceLock) {
        appendDebugLog(context.debugLogPath(), configNotes);
        // Without the channel the launcher still works: a second one shows its box.
        std::shared_ptr<RaiseListener> listener = listenForRaise(context.installDir);
        RaiseRequests raise;
        if (listener)
            raise = {listener->fd(), [weak = std::weak_ptr<RaiseListener>(listener)] {
                         const auto held = weak.lock();
                         return held && held->answer();
                     }};
        // The new launcher of a self-update takes both before it reports.
        setFolderRelease([&instanceLock, &listener] {
            listener.reset();
            instanceLock.reset();
        });
        code = runMainWindow(argc, argv, context, std::move(raise));
    } else if (!askFirstLauncherToRaise(context.installDir, kRaisePatience)) {
        // Another launcher works on this folder but does not answer: say so.
        code = showLauncherAlreadyOpen(argc, argv, kLauncherAlreadyOpen);
    }
    // Worker threads are not waited for and end with the process; leaving
    // without running static destructors keeps them from using torn-down state.
    std::fflush(nullptr);
    std::_Exit(code);
}
