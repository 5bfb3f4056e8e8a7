#pragma once
// The headless host of patcher-cli --stdio: it behaves as the launcher does once
// its page has loaded, with stdout as the page and stdin as the page's commands.
// Every page message goes out as one UTF-8 line, flushed at once; each stdin
// line is one page command.

#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <thread>

#include "ui/event_queue.h"
#include "ui/page_commands.h"
#include "ui/launcher_actions.h"
#include "ui/page_messages.h"
#include "ui/run_service.h"
#include "ui/window_controls.h"
#include "settings/link_opener.h"
#include "core/patcher_context.h"
#include "ui/error_message_box.h"

// A page message as one line: line breaks inside JSON strings become \n and \r
// escapes, those between tokens become spaces. The JSON means the same.
WideString asOneLine(const WideString& json);

class StdioHost final : public PageSink, public WindowControls {
public:
    // `context` gives the install directory (zhon.ini, the client) and the
    // server of the news fetch; `engine` carries out the runs, each on a
    // thread `starter` starts.
    StdioHost(const PatcherContext& context, std::ostream& pageOut, ErrorMessageBox& messageBox, LinkOpener& links,
              RunService::Engine engine, RunService::Starter starter = RunService::startDetached);
    ~StdioHost() override;
    StdioHost(const StdioHost&) = delete;
    StdioHost& operator=(const StdioHost&) = delete;

    // Sends the options, starts the update run, reads commands from `commands`
    // until its end and returns the exit code (always 0): at once after "play",
    // "cancel", "windowClose" or a downloaded patcher, else once the input has
    // ended and no update run, check run or news fetch is in progress.
    int run(std::istream& commands);

    // True once a run has ended with a newer patcher fetched.
    bool newPatcherFetched() const { return newPatcherFetched_; }

    void SendToPage(const PageMessage& message) override;
    void runStarted() override { ++runsRunning_; }

    void drag() override {}
    void minimize() override {}
    void maximize() override {}
    void close() override { quit(); }
    void quit() override { quitting_ = true; }

private:
    bool idle() const;
    void handle(HostItem& item, bool& inputEnded);

    const PatcherContext context_;
    std::ostream& pageOut_;
    // Shared with the detached threads, which may outlive the host.
    std::shared_ptr<EventQueue> queue_;
    RunService runs_;
    LauncherActions actions_;
    PageMessageHandler messages_;
    PageCommandDispatcher dispatcher_;
    std::thread reader_;
    bool quitting_ = false;
    int runsRunning_ = 0;  // each ends with its RunEnded
    int newsArrived_ = 0;  // each fetch ends with one NewsArrived event
    bool newPatcherFetched_ = false;
};
