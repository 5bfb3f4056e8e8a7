#include "core/ui_channel.h"

#include <utility>

namespace {

UiEvent event(UiEvent::Kind kind) {
    UiEvent e;
    e.kind = kind;
    return e;
}

}  // namespace

void PostStatus(UiChannel& events, std::string_view text) {
    UiEvent e = event(UiEvent::Kind::Status);
    e.text = std::string(text);
    events.post(std::move(e));
}

void PostProgress(UiChannel& events, const ProgressRecord& record) {
    UiEvent e = event(UiEvent::Kind::Progress);
    e.progress = record;
    events.post(std::move(e));
}

void PostReady(UiChannel& events, bool canPlay) {
    UiEvent e = event(UiEvent::Kind::Ready);
    e.wParam = canPlay ? 1 : 0;
    events.post(std::move(e));
}

void PostApplySelfUpdate(UiChannel& events) { events.post(event(UiEvent::Kind::ApplySelfUpdate)); }

void PostVersions(UiChannel& events, std::int32_t installed, std::int32_t latest) {
    UiEvent e = event(UiEvent::Kind::Versions);
    e.wParam = installed;
    e.lParam = latest;
    events.post(std::move(e));
}

void PostServerState(UiChannel& events, bool reached) {
    UiEvent e = event(UiEvent::Kind::ServerState);
    e.wParam = reached ? 1 : 0;
    events.post(std::move(e));
}

void PostPageMessage(UiChannel& events, std::string_view json) {
    UiEvent e = event(UiEvent::Kind::PageMessage);
    e.text = std::string(json);
    events.post(std::move(e));
}

void PostPageMessageWide(UiChannel& events, WideString json) {
    UiEvent e = event(UiEvent::Kind::PageMessageWide);
    e.wideText = std::move(json);
    events.post(std::move(e));
}
