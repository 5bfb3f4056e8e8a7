#include "core/ui_channel.h"

#include <utility>

namespace {

UiEvent event(UiEvent::Kind kind) {
    UiEvent e;
    e.kind = kind;
    return e;
}

}  // namespace

void PostStatus(UiChannel& window, std::string_view text) {
    UiEvent e = event(UiEvent::Kind::Status);
    e.text = std::string(text);
    window.post(std::move(e));
}

void PostProgress(UiChannel& window, const ProgressRecord& record) {
    UiEvent e = event(UiEvent::Kind::Progress);
    e.progress = record;
    window.post(std::move(e));
}

void PostReady(UiChannel& window, bool canPlay) {
    UiEvent e = event(UiEvent::Kind::Ready);
    e.wParam = canPlay ? 1 : 0;
    window.post(std::move(e));
}

void PostApplySelfUpdate(UiChannel& window) { window.post(event(UiEvent::Kind::ApplySelfUpdate)); }

void PostVersions(UiChannel& window, std::int32_t installed, std::int32_t latest) {
    UiEvent e = event(UiEvent::Kind::Versions);
    e.wParam = installed;
    e.lParam = latest;
    window.post(std::move(e));
}

void PostServerState(UiChannel& window, bool reached) {
    UiEvent e = event(UiEvent::Kind::ServerState);
    e.wParam = reached ? 1 : 0;
    window.post(std::move(e));
}

void PostPageMessage(UiChannel& window, std::string_view json) {
    UiEvent e = event(UiEvent::Kind::PageMessage);
    e.text = std::string(json);
    window.post(std::move(e));
}

void PostPageMessageWide(UiChannel& window, WideString json) {
    UiEvent e = event(UiEvent::Kind::PageMessageWide);
    e.wideText = std::move(json);
    window.post(std::move(e));
}
