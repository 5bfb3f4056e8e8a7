/*
 * Serves the page's requests by handing each to a service together with the stored install folder
 * or context. State is limited to a fetch count and two once-only flags, which make the first
 * startUpdate call differ from later ones. The free functions further down need no LauncherActions
 * object: they start the game or swap the executable, and turn a failed outcome into a message
 * box.
 */
#include "ui/launcher_actions.h"

#include <exception>
#include <utility>

#include "settings/settings_commands.h"
#include "ui/about_message.h"
#include "update/launch/detached_process.h"
#include "update/launch/game_launch.h"
#include "update/launch/launcher_health.h"

LauncherActions::LauncherActions(const PatcherContext& context, RunService& runs, std::shared_ptr<UiChannel> channel,
                                 LinkOpener& links, ErrorMessageBox& messageBox)
    : context_(context),
      runs_(runs),
      channel_(std::move(channel)),
      links_(links),
      messageBox_(messageBox) {}

void LauncherActions::play() { launchClient(context_.installDir, messageBox_); }

bool LauncherActions::startUpdate() {
    // Set before reporting and apart from the run's result, so a refused first run does not cause
    // a second health report.
    if (!healthSaid_) {
        healthSaid_ = true;
        if (context_.reportsHealth) {
            reportLauncherHealthy(context_.installDir);
        } else {
            endHealthCheck(context_.installDir);
        }
    }
    // Posted before the run starts, so the notice precedes the run's own status lines in the
    // channel.
    if (!startNoticeSaid_ && !context_.startNotice.empty()) PostStatus(*channel_, context_.startNotice);
    startNoticeSaid_ = true;
    return started(runs_.start(RunKind::Update));
}

bool LauncherActions::startPageRun(RunKind kind) {
    const RunStart start = runs_.start(kind);
    if (started(start)) return true;
    // Reached only when no run started, so the variant holds a refusal here. Refusals other than
    // Busy return false without a status line.
    if (std::get<RunRefusal>(start) == RunRefusal::Busy) PostStatus(*channel_, RunService::kBusyStatus);
    return false;
}

void LauncherActions::fetchNews() {
    ++newsFetchesStarted_;
    startNewsFetch(*channel_, context_);
}

// The leading :: reaches the free function; the bare name would find this one-argument member
// instead.
void LauncherActions::openLink(std::u16string_view address) { ::openLink(address, links_); }

// Never a path from the page: the folder the launcher works in.
void LauncherActions::openInstallFolder() { openFolder(context_.installDir, links_); }

OptionsPage LauncherActions::options() const { return optionsMessage(context_.installDir); }

std::vector<PageMessage> LauncherActions::saveOptions(const MiniJson::Value& command) {
    const SaveOptionsResult result = ::saveOptions(context_.installDir, command);
    std::vector<PageMessage> answers{result.message};
    // The options follow the result only after a successful save, so the page shows what the file
    // now holds.
    if (result.ok) answers.push_back(options());
    return answers;
}

LauncherAbout LauncherActions::about() const { return aboutMessage(context_); }

void launchClient(const std::filesystem::path& installDir, ErrorMessageBox& messageBox) {
    const ClientStart start = startClient(installDir);
    if (start != ClientStart::Started) showLauncherError(messageBox, clientStartFailureText(start));
}

SwapOutcome swapPatcherShowingFailure(const std::filesystem::path& executable, const std::filesystem::path& installDir,
                                      bool startNew, ErrorMessageBox& messageBox) {
    const SwapOutcome outcome = swapPatcher(executable, installDir, startNew);
    if (outcome != SwapOutcome::Swapped) showLauncherError(messageBox, swapFailureText(outcome));
    return outcome;
}

void applySelfUpdate(const PatcherContext& context, ErrorMessageBox& messageBox, std::chrono::milliseconds bound) {
    try {
        // The swap is told not to start the new launcher, because checkNewLauncher below does that
        // with the arguments and the time limit.
        if (swapPatcherShowingFailure(context.executablePath, context.installDir, false, messageBox) !=
            SwapOutcome::Swapped)
            return;
        // A launcher started on another folder (--dir) starts the new one on
        // that folder too; started without arguments it would take its own.
        std::vector<std::string> arguments;
        // An executable in /opt/a working on /srv/b gives --dir /srv/b. Paths are compared as
        // text, so another spelling of the same folder also passes --dir.
        if (context.executablePath.parent_path() != context.installDir)
            arguments = {"--dir", wideToUtf8(pathToWide(context.installDir))};
        const HealthVerdict verdict = checkNewLauncher(context.executablePath, context.installDir, arguments, bound);
        // Only these two verdicts are shown to the player. After NotRolledBack nothing is started,
        // since the old executable is not back in place.
        if (verdict != HealthVerdict::RolledBack && verdict != HealthVerdict::NotRolledBack) return;
        showLauncherError(messageBox, healthVerdictText(verdict));
        // The old launcher goes on with the game files, and fetches the failed one no more.
        if (verdict == HealthVerdict::RolledBack)
            startDetachedProcess(context.executablePath, arguments, context.installDir);
    } catch (const std::exception&) {
        // The launcher ends either way; the next start tries again.
    }
}
