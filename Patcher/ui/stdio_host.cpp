#include "ui/stdio_host.h"

#include <chrono>
#include <exception>
#include <istream>
#include <ostream>
#include <string>
#include <utility>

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
        // The unit after a backslash is taken as it is, so the quote in \" does not end the string
        // and a line break after it is still seen as inside.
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
                     LinkOpener& links, RunService::Engine engine, RunService::Starter starter)
    : context_(context),
      pageOut_(pageOut),
      queue_(std::make_shared<EventQueue>()),
      runs_(queue_, std::move(engine), std::move(starter)),
      actions_(context_, runs_, queue_, links, messageBox),
      // The swap of the patcher's executable is not done by this host; as the
      // launcher does after it, the process ends.
      messages_(*this, [this] { quit(); }),
      dispatcher_(actions_, *this, *this, messages_) {}

StdioHost::~StdioHost() {
    // Destroying a joinable thread would end the process. The join lasts until the command stream
    // ends, and that stream must live until then.
    if (reader_.joinable()) reader_.join();
}

void StdioHost::SendToPage(const PageMessage& message) {
    pageOut_ << wideToUtf8(asOneLine(pageJson(message))) << '\n';
    pageOut_.flush();
}

bool StdioHost::idle() const { return runsRunning_ == 0 && newsArrived_ >= actions_.newsFetchesStarted(); }

int StdioHost::run(std::istream& commands) {
    SendToPage(actions_.options());
    SendToPage(actions_.about());
    if (actions_.startUpdate()) ++runsRunning_;

    // A tied input stream flushes its output stream before each read: that would
    // be the reader thread writing to the page's stream while this thread does.
    commands.tie(nullptr);
    reader_ = std::thread([queue = queue_, &commands] {
        std::string line;
        while (std::getline(commands, line)) queue->postCommand(utf8ToWide(line));
        queue->postInputEnded();
    });

    // Every run ends with its RunEnded and every news fetch with its message:
    // once all have come and the input has ended, nothing more will.
    bool inputEnded = false;
    while (!quitting_ && !(inputEnded && idle())) {
        HostItem item = queue_->next();
        handle(item, inputEnded);
    }
    return 0;
}

void StdioHost::handle(HostItem& item, bool& inputEnded) {
    if (auto* event = std::get_if<UiEvent>(&item)) {
        if (event->get<NewsArrived>()) ++newsArrived_;
        if (const auto* ended = event->get<RunEnded>()) {
            if (runsRunning_ > 0) --runsRunning_;
            if (fetchedNewPatcher(ended->result)) newPatcherFetched_ = true;
        }
        messages_.handle(*event);
    } else if (auto* command = std::get_if<PageCommandText>(&item)) {
        dispatcher_.Dispatch(command->text);
    } else {
        inputEnded = true;
    }
}
