#include "ui/window_channel_win32.h"

#include <memory>
#include <string>

namespace {

using Kind = UiEvent::Kind;

constexpr UINT messageOf(Kind kind) { return WM_APP + static_cast<UINT>(kind); }

template <typename Payload>
void postOwned(HWND window, Kind kind, WPARAM wParam, std::unique_ptr<Payload> payload) {
    if (PostMessageW(window, messageOf(kind), wParam, reinterpret_cast<LPARAM>(payload.get()))) {
        payload.release();  // the window procedure owns it now
    }
}

template <typename Payload>
std::unique_ptr<Payload> ownedPayload(LPARAM lParam) {
    return std::unique_ptr<Payload>(reinterpret_cast<Payload*>(lParam));
}

}  // namespace

void WindowChannel::post(UiEvent event) {
    switch (event.kind) {
    case Kind::Status:
    case Kind::PageMessage:
        postOwned(window_, event.kind, 0, std::make_unique<std::string>(std::move(event.text)));
        break;
    case Kind::Progress:
        postOwned(window_, event.kind, 0, std::make_unique<ProgressRecord>(std::move(event.progress)));
        break;
    case Kind::PageMessageWide:
        postOwned(window_, event.kind, 0, std::make_unique<WideString>(std::move(event.wideText)));
        break;
    case Kind::Ready:
    case Kind::ServerState:
    case Kind::ApplySelfUpdate:
        PostMessageW(window_, messageOf(event.kind), static_cast<WPARAM>(event.wParam), 0);
        break;
    case Kind::Versions:
        // Both versions travel as 32-bit signed values in the two parameters.
        PostMessageW(window_, messageOf(event.kind),
                     static_cast<WPARAM>(static_cast<std::uint32_t>(event.wParam)),
                     static_cast<LPARAM>(static_cast<std::uint32_t>(event.lParam)));
        break;
    }
}

bool isWindowEventMessage(UINT message) {
    return message >= messageOf(Kind::Status) && message <= messageOf(Kind::PageMessageWide);
}

std::optional<UiEvent> takeWindowEvent(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!isWindowEventMessage(message)) return std::nullopt;
    UiEvent event;
    event.kind = static_cast<Kind>(message - WM_APP);
    switch (event.kind) {
    case Kind::Status:
    case Kind::PageMessage:
        event.text = std::move(*ownedPayload<std::string>(lParam));
        break;
    case Kind::Progress:
        event.progress = std::move(*ownedPayload<ProgressRecord>(lParam));
        break;
    case Kind::PageMessageWide:
        event.wideText = std::move(*ownedPayload<WideString>(lParam));
        break;
    case Kind::Ready:
    case Kind::ServerState:
    case Kind::ApplySelfUpdate:
        event.wParam = static_cast<std::intptr_t>(wParam);
        break;
    case Kind::Versions:
        event.wParam = static_cast<std::int32_t>(static_cast<std::uint32_t>(wParam));
        event.lParam = static_cast<std::int32_t>(static_cast<std::uint32_t>(lParam));
        break;
    }
    return event;
}
