/*
 * Turns a JSON command from the page into a call on the launcher or the window. Dispatch parses
 * the text, looks up its "action" in a table of member functions and hands the whole parsed object
 * to the one that matches. Page runs are announced to the page sink once started, and option
 * answers are sent to it directly. Whether play or retry does anything depends on the can-play
 * flag of the message handler.
 */
#include "ui/page_commands.h"

#include <cstddef>
#include <exception>
#include <string>
#include <utility>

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

// Only references are kept, so all four objects must outlive the dispatcher; the can-play flag is
// read afresh by each command that needs it.
PageCommandDispatcher::PageCommandDispatcher(LauncherActions& actions, WindowControls& window, PageSink& page,
                                             const PageMessageHandler& messages)
    : actions_(actions),
      window_(window),
      page_(page),
      messages_(messages) {}

void PageCommandDispatcher::Dispatch(const WideString& command) {
    // The try spans the handler as well: if actions_.play() throws a std::exception, the quit
    // after it is skipped.
    try {
        const std::string text = wideToUtf8(command);
        std::size_t position = 0;
        const MiniJson::Value root = MiniJson::parseValue(text, position);
        const MiniJson::Value* member = root.find("action");
        const std::string action = member ? member->stringOr("") : std::string();
        for (const Action& candidate : kActions) {
            // For {"action":"openUrl","url":"x"} the seventh entry matches, and its handler gets
            // the root object to read "url" from.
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
    // Checked here whatever the page shows, so an early play command neither starts the client nor
    // quits.
    if (!messages_.canPlay()) return;
    actions_.play();
    window_.quit();  // whether or not the client started
}

void PageCommandDispatcher::cancel(const MiniJson::Value&) { window_.quit(); }

void PageCommandDispatcher::verify(const MiniJson::Value&) { pageRun(RunKind::Verify); }
void PageCommandDispatcher::repair(const MiniJson::Value&) { pageRun(RunKind::Repair); }

// The update run again after one that left the game unplayable; once play is
// allowed there is nothing to try again.
void PageCommandDispatcher::retry(const MiniJson::Value&) {
    if (messages_.canPlay()) return;
    pageRun(RunKind::Update);
}

// The page hears of a run only if startPageRun accepted it; a refused one sends no runStarted.
void PageCommandDispatcher::pageRun(RunKind kind) {
    if (actions_.startPageRun(kind)) page_.runStarted();
}

void PageCommandDispatcher::windowDrag(const MiniJson::Value&) { window_.drag(); }
void PageCommandDispatcher::windowMinimize(const MiniJson::Value&) { window_.minimize(); }
void PageCommandDispatcher::windowMaximize(const MiniJson::Value&) { window_.maximize(); }
void PageCommandDispatcher::windowClose(const MiniJson::Value&) { window_.close(); }

void PageCommandDispatcher::getNews(const MiniJson::Value&) { actions_.fetchNews(); }

// A command without "url" does nothing.
void PageCommandDispatcher::openUrl(const MiniJson::Value& command) {
    const MiniJson::Value* url = command.find("url");
    if (!url) return;
    actions_.openLink(utf8ToWide(url->stringOr("")));
}

// Members of the command are not read: the page cannot choose another path.
void PageCommandDispatcher::openInstallFolder(const MiniJson::Value&) { actions_.openInstallFolder(); }

void PageCommandDispatcher::getOptions(const MiniJson::Value&) { page_.SendToPage(actions_.options()); }

// Answers reach the page in the order saveOptions returned them.
void PageCommandDispatcher::saveOptions(const MiniJson::Value& command) {
    for (const PageMessage& answer : actions_.saveOptions(command)) page_.SendToPage(answer);
}
