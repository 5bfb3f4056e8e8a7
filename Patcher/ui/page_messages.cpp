/*
 * Routes an event by its payload: a ready event updates the can-play flag and still goes on to the
 * page, while the end of a run stops here and may trigger the self-update hook.
 */
#include "ui/page_messages.h"

#include <utility>

std::optional<WideString> pageMessageText(const UiEvent& event) {
    if (auto message = pageMessageOf(event)) return pageJson(*message);
    return std::nullopt;
}

PageMessageHandler::PageMessageHandler(PageSink& page, ApplySelfUpdateHook applySelfUpdate)
    : page_(page),
      applySelfUpdate_(std::move(applySelfUpdate)) {}

void PageMessageHandler::handle(const UiEvent& event) {
    if (const auto* ready = event.get<ReadyFlag>()) canPlay_ = ready->canPlay;
    if (const auto* ended = event.get<RunEnded>()) {
        // Calling an empty std::function throws, so a host without a hook is skipped.
        if (fetchedNewPatcher(ended->result) && applySelfUpdate_) applySelfUpdate_();
        return;
    }
    if (auto message = pageMessageOf(event)) page_.SendToPage(*message);
}
