#include "ui/stdio_host.h"

#include <chrono>
#include <exception>
#include <istream>
#include <ostream>
#include <string>
#include <utility>

#include "settings/settings_commands.h"
#include "ui/about_message.h"
#include "ui/launcher_actions.h"
#include "ui/run_gate.h"
#include "update/check_run.h"

WideString asOneLine(const WideString& json) {
    WideString line;
    line.reserve(json.size());
    bool inString = false;
    bool escaped = false;
    for (char16_t unit : json) {
        if (unit == u'\n' || unit == u'\r') {
            if (inString) {
                line += unit == u'\n' ? u"\\n" : u"\\r";
                escaped = false;
            } else {
                line += u' ';
            }
            continue;
        }
        line += unit;
        if (escaped) {
            escaped = false;
        } else if (inString && unit == u'\\') {
            escaped = true;
        } else if (unit == u'"') {
            inString = !inString;
        }
    }
    return line;
}

StdioHost::StdioHost(const PatcherContext& context, std::ostream& pageOut, ErrorMessageBox& messageBox,
                     LinkOpener& links, UpdateRun updateRun, CheckRun checkRun)
    : context_(context),
      pageOut_(pageOut),
      messageBox_(messageBox),
      links_(links),
      updateRun_(std::move(updateRun)),
      checkRun_(checkRun ? std::move(checkRun)
                         : CheckRun([context](UiChannel& events, bool repair) { runCheck(events, context, repair); })),
      queue_(std::make_shared<EventQueue>()),
      // The swap of the patcher's executable is not done by this host; as the
      // launcher does after it, the process ends.
      messages_(*this, [this] { quit(); }),
      dispatcher_(*this, *this, messages_, context_.installDir, RunGate::process()) {}

StdioHost::~StdioHost() {
    if (reader_.joinable()) reader_.join();
}

void StdioHost::SendToPage(const PageMessage& message) {
    pageOut_ << wideToUtf8(asOneLine(pageJson(message))) << '\n';
    pageOut_.flush();
}

void StdioHost::launchClient() { ::launchClient(context_.installDir, messageBox_); }

void StdioHost::startNewsFetch() {
    ++newsFetchesRunning_;
    ::startNewsFetch(*queue_, context_);
}

void StdioHost::openLink(std::u16string_view address) { ::openLink(address, links_); }
void StdioHost::openInstallFolder() { ::openFolder(context_.installDir, links_); }

std::function<void()> StdioHost::checkRun(bool repair) {
    return [queue = queue_, run = checkRun_, repair] { run(*queue, repair); };
}

std::function<void()> StdioHost::updateRun() {
    return [queue = queue_, run = updateRun_] { run(*queue); };
}

void StdioHost::postStatus(std::string_view text) { PostStatus(*queue_, text); }

bool StdioHost::idle() const { return !RunGate::process().busy() && newsFetchesRunning_ == 0; }

int StdioHost::run(std::istream& commands) {
    SendToPage(optionsMessage(context_.installDir));
    SendToPage(aboutMessage(context_));
    RunGate::process().tryStart(updateRun());

    // A tied input stream flushes its output stream before each read: that would
    // be the reader thread writing to the page's stream while this thread does.
    commands.tie(nullptr);
    reader_ = std::thread([queue = queue_, &commands] {
        std::string line;
        while (std::getline(commands, line)) queue->postCommand(utf8ToWide(line));
        queue->postInputEnded();
    });

    bool inputEnded = false;
    while (!quitting_) {
        if (auto item = queue_->waitNext(std::chrono::milliseconds(20))) {
            handle(*item, inputEnded);
            continue;
        }
        // The queue is empty. Once the input has ended and the run is over, every
        // event it posted has been handled: the gate opens after them.
        if (inputEnded && idle()) {
            while (!quitting_) {
                auto rest = queue_->waitNext(std::chrono::milliseconds(0));
                if (!rest) break;
                handle(*rest, inputEnded);
            }
            break;
        }
    }
    return 0;
}

void StdioHost::handle(HostItem& item, bool& inputEnded) {
    if (auto* event = std::get_if<UiEvent>(&item)) {
        if (event->get<NewsArrived>() && newsFetchesRunning_ > 0) --newsFetchesRunning_;
        messages_.handle(*event);
    } else if (auto* command = std::get_if<PageCommandText>(&item)) {
        dispatcher_.Dispatch(command->text);
    } else {
        inputEnded = true;
    }
}
