// patcher-cli: the headless front end, driving the same update run as the launcher.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/instance_lock.h"
#include "app/startup.h"
#include "app/terminal.h"
#include "net/debug_log.h"
#include "ui/check_command.h"
#include "ui/cli_options.h"
#include "ui/launcher_actions.h"
#include "ui/stdio_host.h"
#include "ui/stream_message_box.h"
#include "ui/update_command.h"
#include "update/check_run.h"
#include "update/self_update_swap.h"
#include "update/update_run.h"
#ifdef _WIN32
#include "app/windows/system_dll_search.h"
#endif

namespace {

// Ends at once, as the launcher does: detached workers are not waited for.
[[noreturn]] void endProcess(int code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    exitWithoutCleanup(code);
}

// Raised by the first Ctrl-C of an update or a repair.
std::atomic<bool> stopRequested{false};

UpdateCommandOutput terminalOutput() { return {std::cout, standardOutputIsTerminal(), terminalWidth()}; }

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    loadDllsFromSystemFolderOnly();
#endif
    useBinaryStandardStreams();
    std::ios::sync_with_stdio(false);
    std::string error;
    const auto options = parseCliOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    const auto usage = [] { return cliUsage(installDirOf(currentExecutablePath())); };
    if (!options) {
        std::cerr << "patcher-cli: " << error << '\n' << usage();
        return 2;
    }
    if (options->mode == CliOptions::Mode::Help) {
        std::cout << usage();
        endProcess(0);
    }
    if (options->mode == CliOptions::Mode::Version) {
        std::cout << kPatcherBuild << '\n';
        endProcess(0);
    }
    std::filesystem::path installDir;
    if (!options->installDir.empty()) {
        std::error_code failure;
        installDir = std::filesystem::absolute(options->installDir, failure);
        if (failure || !std::filesystem::is_directory(installDir, failure)) {
            std::cerr << "patcher-cli: pas un dossier: " << options->installDir.string() << '\n' << usage();
            return 2;
        }
    }
    std::vector<std::string> configNotes;
    PatcherContext context = prepareProcess(installDir, &configNotes);
    const auto instanceLock = lockInstallDir(context.installDir, std::chrono::milliseconds(0));
    if (!instanceLock) {
        std::cerr << "patcher-cli: " << kLauncherAlreadyOpen << '\n';
        endProcess(1);
    }
    appendDebugLog(context.debugLogPath(), configNotes);
    if (options->mode == CliOptions::Mode::Update || options->mode == CliOptions::Mode::Repair) {
        // Ctrl-C ends the transfers and writes the record; the next run resumes.
        context.stopRequested = &stopRequested;
        stopOnInterrupt(stopRequested, kStoppedExitCode);
    }

    StreamMessageBox messageBox(std::cerr);
    if (options->mode == CliOptions::Mode::Update) {
        // A newer launcher is installed for the desktop launcher on the way,
        // and the game files are brought up to date in the same run.
        const LauncherInstall launcher{context.installDir / patcherExecutableName(), [&] {
            return swapPatcherShowingFailure(context.installDir / patcherExecutableName(), context.installDir,
                                             false, messageBox) == SwapOutcome::Swapped;
        }};
        const PrintedUpdate update = runUpdateCommand(terminalOutput(), [&context, &launcher](UiChannel& events) {
            return runUpdate(events, context, {.clock = nullptr, .http = {}, .launcherInstall = &launcher});
        });
        endProcess(updateExitCode(update));
    }
    if (options->mode != CliOptions::Mode::Stdio) {
        const CheckOutcome outcome =
            runCheckCommand(terminalOutput(), options->mode == CliOptions::Mode::Repair,
                            [context](UiChannel& events, bool repair) { return runCheck(events, context, repair); });
        endProcess(exitAfterRun(checkExitCode(outcome), outcome == CheckOutcome::SelfUpdatePending,
                                kSelfUpdateExitCode, context.installDir, messageBox));
    }

    // The host's runs post through it, so that a fetched patcher is seen here.
    const auto watch = std::make_shared<RunWatch>();
    auto updateRun = [watch, context](UiChannel& events) {
        WatchedChannel watched(events, *watch);
        runUpdate(watched, context);
    };
    auto checkRun = [watch, context](UiChannel& events, bool repair) {
        WatchedChannel watched(events, *watch);
        runCheck(watched, context, repair);
    };
    StreamLinkOpener links(std::cerr);
    StdioHost host(context, std::cout, messageBox, links, updateRun, checkRun);
    const int code = host.run(std::cin);
    endProcess(exitAfterRun(code, watch->selfUpdatePosted(), code, context.installDir, messageBox));
}
