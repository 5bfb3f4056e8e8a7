#pragma once
// Page commands: JSON objects posted by the page, whose member "action" names
// what the host does. Dispatch runs on the UI thread.

#include <filesystem>
#include <functional>
#include <string_view>

#include "core/mini_json.h"
#include "core/text.h"
#include "ui/page_messages.h"
#include "ui/run_service.h"

// What a host offers the dispatcher. The desktop host moves its window; the
// headless host treats windowClose as the end and ignores the other three.
class PageCommandHost {
public:
    virtual ~PageCommandHost() = default;
    virtual void windowDrag() = 0;
    virtual void windowMinimize() = 0;
    virtual void windowMaximize() = 0;   // or restore, when maximised
    virtual void windowClose() = 0;      // closing the window ends the launcher
    // Ends the launcher with exit code 0, abandoning any running operation.
    virtual void quit() = 0;
    // Starts the game client (launchClient with the host's message box).
    virtual void launchClient() = 0;
    // One news fetch on a detached thread, posting its "news" message to the
    // host's channel (startNewsFetch).
    virtual void startNewsFetch() = 0;
    // Hands an address to the host's link opener, which refuses what it must
    // (openLink).
    virtual void openLink(std::u16string_view address) = 0;
    // Opens the install folder, where the log is, in the desktop's file
    // manager (openFolder).
    virtual void openInstallFolder() = 0;
    // A status line through the host's channel, in order with the workers' posts.
    virtual void postStatus(std::string_view text) = 0;
};

class PageCommandDispatcher {
public:
    // `page` receives the answers given at once (options); `messages` holds the
    // can-play flag set by the ready messages; `installDir` holds zhon.ini;
    // `runs` lets one run at a time through.
    PageCommandDispatcher(PageCommandHost& host, PageSink& page, const PageMessageHandler& messages,
                          std::filesystem::path installDir, RunService& runs);

    // Parses one command and runs its action. Malformed text, a command that
    // is not an object and unknown actions are ignored; nothing is reported.
    void Dispatch(const WideString& command);

private:
    using Handler = void (PageCommandDispatcher::*)(const MiniJson::Value& command);
    struct Action {
        std::string_view name;
        Handler run;
    };
    static const Action kActions[];

    void play(const MiniJson::Value& command);
    void cancel(const MiniJson::Value& command);
    void verify(const MiniJson::Value& command);
    void repair(const MiniJson::Value& command);
    void retry(const MiniJson::Value& command);
    void startRun(RunKind kind);
    void getNews(const MiniJson::Value& command);
    void openUrl(const MiniJson::Value& command);
    void openInstallFolder(const MiniJson::Value& command);
    void windowDrag(const MiniJson::Value& command);
    void windowMinimize(const MiniJson::Value& command);
    void windowMaximize(const MiniJson::Value& command);
    void windowClose(const MiniJson::Value& command);
    void getOptions(const MiniJson::Value& command);
    void saveOptions(const MiniJson::Value& command);

    PageCommandHost& host_;
    PageSink& page_;
    const PageMessageHandler& messages_;
    const std::filesystem::path installDir_;
    RunService& runs_;
};
