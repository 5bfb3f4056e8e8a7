// The launcher's entry point on Windows: the version query, the UI thread's COM
// apartment, the process paths and the configuration, then the main window's
// message loop until the launcher ends. DPI awareness is declared in the
// application manifest, so it holds before the first window of the process.
// --dir DIR names the install folder, as for patcher-cli.

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/instance_lock.h"
#include "app/instance_signal.h"
#include "app/startup.h"
#include "app/terminal.h"
#include "app/windows/system_dll_search.h"
#include "core/text.h"
#include "net/debug_log.h"
#include "ui/cli_options.h"
#include "ui/launcher_window_webview2.h"
#include "ui/message_box_win32.h"
#include "ui/window_title.h"
#include "update/launch/launcher_health_check.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    loadDllsFromSystemFolderOnly();
    const std::wstring commandLine = GetCommandLineW();
    if (asksForVersion(wideToUtf8(std::u16string(commandLine.begin(), commandLine.end())))) {
        useBinaryStandardStreams();  // "26" and a line feed, as on every platform
        printVersion();
        return 0;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    std::string error;
    std::filesystem::path installDir;  // empty: the executable's own folder
    if (const auto dir = parseLauncherDir(commandLineArguments(0, nullptr), error); dir && !dir->empty())
        installDir = existingInstallDir(*dir, error);
    if (!error.empty()) {
        Win32ErrorMessageBox().showError(windowTitle(), utf8ToWide(error));
        CoUninitialize();
        exitWithoutCleanup(2);
    }
    std::vector<std::string> configNotes;
    PatcherContext context = prepareProcess(installDir, &configNotes);
    context.reportsHealth = asksForHealthReport(commandLineArguments(0, nullptr));
    auto instanceLock = lockInstallDir(context.installDir, kRestartPatience);
    if (!instanceLock) {
        // Another launcher works on this folder: it comes to the front, or,
        // when it does not answer, the player is told.
        if (!askFirstLauncherToRaise(context.installDir, kRaisePatience))
            Win32ErrorMessageBox().showError(windowTitle(), utf8ToWide(kLauncherAlreadyOpen));
        CoUninitialize();
        exitWithoutCleanup(0);
    }
    appendDebugLog(context.debugLogPath(), configNotes);
    // The new launcher of a self-update takes it before it reports.
    setFolderRelease([&instanceLock] { instanceLock.reset(); });
    const int code = runMainWindow(instance, showCommand, context);
    CoUninitialize();
    // Worker threads are not waited for and end with the process; leaving
    // without running static destructors keeps them from using torn-down state.
    std::fflush(nullptr);
    exitWithoutCleanup(code);
}
