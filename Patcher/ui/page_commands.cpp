#include "ui/page_commands.h"

#include <cstddef>
#include <exception>
#include <string>
#include <utility>

#include "settings/settings_commands.h"

// Tested in this order; the first equal name runs. Names are compared exactly,
// case included.
const PageCommandDispatcher::Action PageCommandDispatcher::kActions[] = {
    {"play", &PageCommandDispatcher::play},
    {"cancel", &PageCommandDispatcher::cancel},
    {"verify", &PageCommandDispatcher::verify},
    {"repair", &PageCommandDispatcher::repair},
    {"retry", &PageCommandDispatcher::retry},
    {"getNews", &PageCommandDispatcher::getNews},
    {"openUrl", &PageCommandDispatcher::openUrl},
    {"openInstallFolder", &PageCommandDispatcher::openInstallFolder},
    {"windowDrag", &PageCommandDispatcher::windowDrag},
    {"windowMinimize", &PageCommandDispatcher::windowMinimize},
    {"windowMaximize", &PageCommandDispatcher::windowMaximize},
    {"windowClose", &PageCommandDispatcher::windowClose},
    {"getOptions", &PageCommandDispatcher::getOptions},
    {"saveOptions", &PageCommandDispatcher::saveOptions},
};

PageCommandDispatcher::PageCommandDispatcher(PageCommandHost& host, PageSink& page,
                                             const PageMessageHandler& messages, std::filesystem::path installDir,
                                             RunService& runs)
    : host_(host), page_(page), messages_(messages), installDir_(std::move(installDir)), runs_(runs) {}

void PageCommandDispatcher::Dispatch(const WideString& command) {
    try {
        const std::string text = wideToUtf8(command);
        std::size_t position = 0;
        const MiniJson::Value root = MiniJson::parseValue(text, position);
        const MiniJson::Value* member = root.find("action");
        const std::string action = member ? member->stringOr("") : std::string();
        for (const Action& candidate : kActions) {
            if (candidate.name == action) {
                (this->*candidate.run)(root);
                return;
            }
        }
    } catch (const std::exception&) {
        // A command that cannot be read or carried out is dropped.
    }
}

void PageCommandDispatcher::play(const MiniJson::Value&) {
    if (!messages_.canPlay()) return;
    host_.launchClient();
    host_.quit();   // whether or not the client started
}

void PageCommandDispatcher::cancel(const MiniJson::Value&) { host_.quit(); }

void PageCommandDispatcher::verify(const MiniJson::Value&) { startRun(RunKind::Verify); }
void PageCommandDispatcher::repair(const MiniJson::Value&) { startRun(RunKind::Repair); }

// The update run again after one that left the game unplayable; once play is
// allowed there is nothing to try again.
void PageCommandDispatcher::retry(const MiniJson::Value&) {
    if (messages_.canPlay()) return;
    startRun(RunKind::Update);
}

// One update run or check run at a time: a page run while another is in
// progress is refused with a status line.
void PageCommandDispatcher::startRun(RunKind kind) {
    const RunStart start = runs_.start(kind);
    if (started(start)) {
        page_.runStarted();
    } else if (std::get<RunRefusal>(start) == RunRefusal::Busy) {
        host_.postStatus(RunService::kBusyStatus);
    }
}

void PageCommandDispatcher::windowDrag(const MiniJson::Value&) { host_.windowDrag(); }
void PageCommandDispatcher::windowMinimize(const MiniJson::Value&) { host_.windowMinimize(); }
void PageCommandDispatcher::windowMaximize(const MiniJson::Value&) { host_.windowMaximize(); }
void PageCommandDispatcher::windowClose(const MiniJson::Value&) { host_.windowClose(); }

void PageCommandDispatcher::getNews(const MiniJson::Value&) { host_.startNewsFetch(); }

void PageCommandDispatcher::openUrl(const MiniJson::Value& command) {
    const MiniJson::Value* url = command.find("url");
    if (!url) return;
    host_.openLink(utf8ToWide(url->stringOr("")));
}

// Members of the command are not read: the page cannot choose another path.
void PageCommandDispatcher::openInstallFolder(const MiniJson::Value&) { host_.openInstallFolder(); }

void PageCommandDispatcher::getOptions(const MiniJson::Value&) { page_.SendToPage(optionsMessage(installDir_)); }

void PageCommandDispatcher::saveOptions(const MiniJson::Value& command) {
    const SaveOptionsResult result = ::saveOptions(installDir_, command);
    page_.SendToPage(result.message);
    if (result.ok) page_.SendToPage(optionsMessage(installDir_));
}
