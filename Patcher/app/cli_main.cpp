// patcher-cli: the headless front end, driving the same update run as the launcher.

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
#include "core/text.h"
#include "net/debug_log.h"
#include "ui/check_command.h"
#include "ui/cli_options.h"
#include "ui/launcher_actions.h"
#include "ui/run_service.h"
#include "ui/stdio_host.h"
#include "ui/stream_message_box.h"
#include "ui/update_command.h"
#include "update/check/check_run.h"
#include "update/launch/self_update_swap.h"
#include "update/update_run.h"
#ifdef _WIN32
#include "app/windows/system_dll_search.h"
#endif

namespace {

// Ends at once, as the launcher does: detached workers are not waited for.
[[noreturn]] void endProcess(int code) {
    // After sync_with_stdio(false) std::cout may hold a buffer of its own that fflush does not
    // reach, so both kinds are flushed before an exit that would drop what they still hold.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    exitWithoutCleanup(code);
}

UpdateCommandOutput terminalOutput() { return {std::cout, standardOutputIsTerminal(), terminalWidth()}; }

}  // namespace

// Refusals before the context exists return 2, and a folder held by another process ends with 1.
// Past the lock each mode leaves through endProcess, so nothing declared here is destroyed on
// those paths.
int main(int argc, char** argv) {
#ifdef _WIN32
    loadDllsFromSystemFolderOnly();
#endif
    useBinaryStandardStreams();
    // Has to come before the first output: switching once the streams were used has an
    // implementation-defined effect.
    std::ios::sync_with_stdio(false);
    std::string error;
    const auto options = parseCliOptions(commandLineArguments(argc, argv), error);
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
        // An empty path is the refusal, with the reason in error. When no folder was named,
        // installDir stays empty and goes to prepareProcess like that.
        installDir = existingInstallDir(options->installDir, error);
        if (installDir.empty()) {
            std::cerr << "patcher-cli: " << error << '\n' << usage();
            return 2;
        }
    }
    std::vector<std::string> configNotes;
    PatcherContext context = prepareProcess(installDir, &configNotes);
    // Zero patience means a single attempt, so a busy folder is reported at once. A folder that
    // cannot be locked still gives a non-null lock, so null below means busy and nothing else. The
    // lock is held to the end, since endProcess never returns to this scope.
    const auto instanceLock = lockInstallDir(context.installDir, std::chrono::milliseconds(0));
    if (!instanceLock) {
        std::cerr << "patcher-cli: " << kLauncherAlreadyOpen << '\n';
        endProcess(1);
    }
    // Logged only under the lock, so a run refused above adds none of these lines.
    appendDebugLog(context.debugLogPath(), configNotes);
    // Ctrl-C ends the transfers of an update or a repair and writes the
    // record; the next run resumes.
    const bool stoppable = options->mode == CliOptions::Mode::Update || options->mode == CliOptions::Mode::Repair;
    const auto stopOnCtrlC = [stoppable](const RunTicket& ticket) {
        // The ticket is captured by copy because the handler outlives this call and its reference
        // parameter.
        if (stoppable) stopOnInterrupt([ticket] { ticket.requestStop(); }, kStoppedExitCode);
    };

    // Messages go to stderr, which leaves stdout to the command's output or the stdio host.
    StreamMessageBox messageBox(std::cerr);
    if (options->mode == CliOptions::Mode::Update) {
        // A newer launcher is installed for the desktop launcher on the way,
        // and the game files are brought up to date in the same run.
        const LauncherInstall launcher{context.installDir / patcherExecutableName(), [&] {
                                           return swapPatcherShowingFailure(
                                                      context.installDir / patcherExecutableName(), context.installDir,
                                                      false, messageBox) == SwapOutcome::Swapped;
                                       }};
        auto events = std::make_shared<EventQueue>();
        // Queued before the run service exists, so the notice comes ahead of the run's events.
        if (!context.startNotice.empty()) PostStatus(*events, context.startNotice);
        // The engine gets the address of launcher, whose callback refers to context and
        // messageBox; they all stay alive because endProcess leaves from inside this block.
        RunService runs(events, RunService::productEngine(context, &launcher));
        endProcess(updateExitCode(runUpdateCommand(terminalOutput(), runs, *events, stopOnCtrlC)));
    }
    if (options->mode != CliOptions::Mode::Stdio) {
        auto events = std::make_shared<EventQueue>();
        if (!context.startNotice.empty()) PostStatus(*events, context.startNotice);
        // Unlike the update's, this engine is given no launcher install: a pending self-update
        // comes back as an outcome and is passed on to exitAfterRun.
        RunService runs(events, RunService::productEngine(context));
        const CheckOutcome outcome =
            runCheckCommand(terminalOutput(), options->mode == CliOptions::Mode::Repair, runs, *events, stopOnCtrlC);
        endProcess(exitAfterRun(checkExitCode(outcome), outcome == CheckOutcome::SelfUpdatePending, kSelfUpdateExitCode,
                                context.installDir, messageBox));
    }

    StreamLinkOpener links(std::cerr);
    StdioHost host(context, std::cout, messageBox, links, RunService::productEngine(context));
    const int code = host.run(std::cin);
    // The host's own code goes in both places, where the check passes kSelfUpdateExitCode as the
    // second.
    endProcess(exitAfterRun(code, host.newPatcherFetched(), code, context.installDir, messageBox));
}
