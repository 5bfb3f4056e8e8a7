#pragma once
// What the launcher does for its page, written once for every host: play, the
// runs through the host's run service, news, links, the install folder and
// the game settings. And what the hosts do on the UI thread with a message box
// at hand: start the game, swap in a downloaded patcher. Failures show their
// message box. Everything here runs on the UI thread.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "core/mini_json.h"
#include "core/patcher_context.h"
#include "core/text.h"
#include "core/ui_channel.h"
#include "settings/link_opener.h"
#include "ui/error_message_box.h"
#include "ui/page_protocol.h"
#include "ui/run_service.h"
#include "update/launch/launcher_health_check.h"
#include "update/launch/self_update_swap.h"

class LauncherActions {
public:
    // `context` gives the install folder (zhon.ini, the client) and the news
    // server; `runs` is the host's run service and `channel` its channel (the
    // news fetch and the refusal's status line go there, in order with the
    // runs' posts); `links` opens addresses and folders; `messageBox` shows
    // failures.
    LauncherActions(const PatcherContext& context, RunService& runs, std::shared_ptr<UiChannel> channel,
                    LinkOpener& links, ErrorMessageBox& messageBox);

    // Starts the game client and returns at once; a failure shows its message box.
    void play();

    // The update run of the page's first load; false when it could not start
    // (a run the page asked for holds the gate), which nothing reports. The
    // context's start notice goes first, on the first call only. The first
    // call is where a launcher under its start check reports that it works
    // (and where a launcher started otherwise clears a check cut short).
    bool startUpdate();
    // A run the page asked for ("verify", "repair", "retry"): true when it
    // started; refused with RunService::kBusyStatus while a run is in progress.
    bool startPageRun(RunKind kind);

    // One news fetch on a detached thread, which posts one "news" page message.
    void fetchNews();
    int newsFetchesStarted() const { return newsFetchesStarted_; }

    // An address from the page, to the link opener when accepted.
    void openLink(std::u16string_view address);
    // The install folder, where the log is, in the desktop's file manager.
    void openInstallFolder();

    // The "options" page message, read afresh from zhon.ini.
    OptionsPage options() const;
    // "saveOptions": the page messages that answer it, in order.
    std::vector<PageMessage> saveOptions(const MiniJson::Value& command);
    // The "about" page message.
    LauncherAbout about() const;

private:
    const PatcherContext context_;
    RunService& runs_;
    std::shared_ptr<UiChannel> channel_;
    LinkOpener& links_;
    ErrorMessageBox& messageBox_;
    int newsFetchesStarted_ = 0;
    bool startNoticeSaid_ = false;
    bool healthSaid_ = false;
};

// Starts the client in the install directory and returns at once; on failure
// shows the matching message box.
void launchClient(const std::filesystem::path& installDir, ErrorMessageBox& messageBox);

// swapPatcher, showing its failure.
SwapOutcome swapPatcherShowingFailure(const std::filesystem::path& executable, const std::filesystem::path& installDir,
                                      bool startNew, ErrorMessageBox& messageBox);

// The launcher's swap: the running executable is replaced and the new one
// started on the same install folder (with --dir when that is not its own)
// under its start check, for at most `bound`. A new launcher that fails it is
// set aside, the player is told, and the old one is started again.
void applySelfUpdate(const PatcherContext& context, ErrorMessageBox& messageBox,
                     std::chrono::milliseconds bound = kHealthCheckBound);
