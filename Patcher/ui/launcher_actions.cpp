#include "ui/launcher_actions.h"

#include <exception>
#include <utility>

#include "settings/settings_commands.h"
#include "ui/about_message.h"
#include "update/launch/detached_process.h"
#include "update/launch/game_launch.h"

LauncherActions::LauncherActions(const PatcherContext& context, RunService& runs, std::shared_ptr<UiChannel> channel,
                                 LinkOpener& links, ErrorMessageBox& messageBox)
    : context_(context),
      runs_(runs),
      channel_(std::move(channel)),
      links_(links),
      messageBox_(messageBox) {}

void LauncherActions::play() { launchClient(context_.installDir, messageBox_); }

bool LauncherActions::startUpdate() {
    if (!startNoticeSaid_ && !context_.startNotice.empty()) PostStatus(*channel_, context_.startNotice);
    startNoticeSaid_ = true;
    return started(runs_.start(RunKind::Update));
}

bool LauncherActions::startPageRun(RunKind kind) {
    const RunStart start = runs_.start(kind);
    if (started(start)) return true;
    if (std::get<RunRefusal>(start) == RunRefusal::Busy) PostStatus(*channel_, RunService::kBusyStatus);
    return false;
}

void LauncherActions::fetchNews() {
    ++newsFetchesStarted_;
    startNewsFetch(*channel_, context_);
}

void LauncherActions::openLink(std::u16string_view address) { ::openLink(address, links_); }

// Never a path from the page: the folder the launcher works in.
void LauncherActions::openInstallFolder() { openFolder(context_.installDir, links_); }

OptionsPage LauncherActions::options() const { return optionsMessage(context_.installDir); }

std::vector<PageMessage> LauncherActions::saveOptions(const MiniJson::Value& command) {
    const SaveOptionsResult result = ::saveOptions(context_.installDir, command);
    std::vector<PageMessage> answers{result.message};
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

void applySelfUpdate(const PatcherContext& context, ErrorMessageBox& messageBox) {
    try {
        // A launcher started on another folder (--dir) starts the new one on
        // that folder too; started without arguments it would take its own.
        const bool elsewhere = context.executablePath.parent_path() != context.installDir;
        const SwapOutcome outcome =
            swapPatcherShowingFailure(context.executablePath, context.installDir, !elsewhere, messageBox);
        if (outcome == SwapOutcome::Swapped && elsewhere)
            startDetachedProcess(context.executablePath, {"--dir", wideToUtf8(pathToWide(context.installDir))},
                                 context.installDir);
    } catch (const std::exception&) {
        // The launcher ends either way; the next start tries again.
    }
}
