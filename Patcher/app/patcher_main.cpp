// The launcher's entry point: the version query, the process paths and the
// configuration, then the desktop window until the launcher ends.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/instance_lock.h"
#include "app/startup.h"
#include "net/debug_log.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    if (asksForVersion(commandLineText(argc, argv))) {
        printVersion();
        return 0;
    }
    std::vector<std::string> configNotes;
    const PatcherContext context = prepareProcess({}, &configNotes);
    const auto instanceLock = lockInstallDir(context.installDir, kRestartPatience);
    int code = 0;
    if (instanceLock) {
        appendDebugLog(context.debugLogPath(), configNotes);
        code = runMainWindow(argc, argv, context);
    } else {
        // Another launcher works on this folder: it is the one to use.
        code = showLauncherAlreadyOpen(argc, argv, kLauncherAlreadyOpen);
    }
    // Worker threads are not waited for and end with the process; leaving
    // without running static destructors keeps them from using torn-down state.
    std::fflush(nullptr);
    std::_Exit(code);
}
