#include "ui/page_commands.h"

#include <cstddef>
#include <exception>
#include <string>

// Tested in this order; the first equal name runs. Names are compared exactly,
// case included.
//
// Commands still to be wired, at their place in the order:
//   after "cancel":          "verify", "repair"   (check run; they claim the busy
//                            flag and refuse with "Une operation est deja en cours.")
//   after those:             "getNews", "openUrl" (news fetch, link opener: settings/)
//   after "windowClose":     "getOptions", "saveOptions" (settings exchange: settings/)
// Until then they match nothing and are ignored.
const PageCommandDispatcher::Action PageCommandDispatcher::kActions[] = {
    {"play", &PageCommandDispatcher::play},
    {"cancel", &PageCommandDispatcher::cancel},
    {"windowDrag", &PageCommandDispatcher::windowDrag},
    {"windowMinimize", &PageCommandDispatcher::windowMinimize},
    {"windowMaximize", &PageCommandDispatcher::windowMaximize},
    {"windowClose", &PageCommandDispatcher::windowClose},
};

PageCommandDispatcher::PageCommandDispatcher(PageCommandHost& host,
                                             const PageMessageHandler& messages)
    : host_(host), messages_(messages) {}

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

void PageCommandDispatcher::windowDrag(const MiniJson::Value&) { host_.windowDrag(); }
void PageCommandDispatcher::windowMinimize(const MiniJson::Value&) { host_.windowMinimize(); }
void PageCommandDispatcher::windowMaximize(const MiniJson::Value&) { host_.windowMaximize(); }
void PageCommandDispatcher::windowClose(const MiniJson::Value&) { host_.windowClose(); }
