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
#include "ui/page_messages.h"
#include "settings/link_opener.h"
#include "core/patcher_context.h"
#include "ui/error_message_box.h"

// A page message as one line: line breaks inside JSON strings become \n and \r
// escapes, those between tokens become spaces. The JSON means the same.
WideString asOneLine(const WideString& json);

class StdioHost final : public PageSink, public PageCommandHost {
public:
    // The update run, called on the gate's thread.
    using UpdateRun = std::function<void(UiChannel& events)>;
    // The check run of "verify" and "repair", likewise (empty: runCheck).
    using CheckRun = std::function<void(UiChannel& events, bool repair)>;

    // `context` gives the install directory (zhon.ini, the client) and the
    // server of the news fetch and of the default check run.
    StdioHost(const PatcherContext& context, std::ostream& pageOut, ErrorMessageBox& messageBox, LinkOpener& links,
              UpdateRun updateRun, CheckRun checkRun = {});
    ~StdioHost() override;
    StdioHost(const StdioHost&) = delete;
    StdioHost& operator=(const StdioHost&) = delete;

    // Sends the options, starts the update run, reads commands from `commands`
    // until its end and returns the exit code (always 0): at once after "play",
    // "cancel", "windowClose" or a downloaded patcher, else once the input has
    // ended and no update run, check run or news fetch is in progress.
    int run(std::istream& commands);

    void SendToPage(const PageMessage& message) override;

    void windowDrag() override {}
    void windowMinimize() override {}
    void windowMaximize() override {}
    void windowClose() override { quit(); }
    void quit() override { quitting_ = true; }
    void launchClient() override;
    void startNewsFetch() override;
    void openLink(std::u16string_view address) override;
    void openInstallFolder() override;
    std::function<void()> checkRun(bool repair) override;
    std::function<void()> updateRun() override;
    void postStatus(std::string_view text) override;

private:
    bool idle() const;
    void handle(HostItem& item, bool& inputEnded);

    const PatcherContext context_;
    std::ostream& pageOut_;
    ErrorMessageBox& messageBox_;
    LinkOpener& links_;
    UpdateRun updateRun_;
    CheckRun checkRun_;
    // Shared with the detached threads, which may outlive the host.
    std::shared_ptr<EventQueue> queue_;
    PageMessageHandler messages_;
    PageCommandDispatcher dispatcher_;
    std::thread reader_;
    bool quitting_ = false;
    int newsFetchesRunning_ = 0;   // each ends with one ready-made UTF-16 message
};
