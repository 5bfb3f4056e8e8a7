#include "ui/window_channel_win32.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace {

using Kind = UiEvent::Kind;

constexpr UINT messageOf(Kind kind) { return WM_APP + static_cast<UINT>(kind); }

// Text and progress payloads travel on the heap, their pointer in lParam;
// the window procedure takes them back exactly once.
template <typename Payload>
void postOwned(HWND window, Kind kind, Payload&& payload) {
    auto owned = std::make_unique<std::decay_t<Payload>>(std::forward<Payload>(payload));
    if (PostMessageW(window, messageOf(kind), 0, reinterpret_cast<LPARAM>(owned.get()))) {
        owned.release();  // the window procedure owns it now
    }
}

template <typename Payload>
std::optional<UiEvent> takeOwned(LPARAM lParam) {
    std::unique_ptr<Payload> owned(reinterpret_cast<Payload*>(lParam));
    if (!owned) return std::nullopt;
    return UiEvent{std::move(*owned)};
}

// The small payloads travel by value in the two message parameters.
class Packer {
public:
    Packer(HWND window, Kind kind) : window_(window), kind_(kind) {}

    void operator()(StatusText& status) const { postOwned(window_, kind_, std::move(status)); }
    void operator()(ProgressUpdate& update) const { postOwned(window_, kind_, std::move(update)); }
    void operator()(PageMessageNarrow& message) const { postOwned(window_, kind_, std::move(message)); }
    void operator()(PageMessageWideText& message) const { postOwned(window_, kind_, std::move(message)); }
    void operator()(const ReadyFlag& ready) const { post(ready.canPlay ? 1 : 0, 0); }
    void operator()(const RunEnded& ended) const {
        // Which run, then its outcome.
        post(static_cast<WPARAM>(ended.result.index()),
             static_cast<LPARAM>(std::visit([](auto outcome) { return static_cast<int>(outcome); }, ended.result)));
    }
    void operator()(const ServerReach& server) const { post(server.reached ? 1 : 0, 0); }
    void operator()(const VersionPair& versions) const {
        // Both versions travel as 32-bit signed values in the two parameters.
        post(static_cast<WPARAM>(static_cast<std::uint32_t>(versions.installed)),
             static_cast<LPARAM>(static_cast<std::uint32_t>(versions.latest)));
    }

private:
    void post(WPARAM wParam, LPARAM lParam) const { PostMessageW(window_, messageOf(kind_), wParam, lParam); }

    HWND window_;
    Kind kind_;
};

// Only the low 32 bits of a parameter count.
std::int32_t low32(std::uintptr_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

}  // namespace

void WindowChannel::post(UiEvent event) {
    const Kind kind = event.kind();
    std::visit(Packer(window_, kind), event.payload);
}

bool isWindowEventMessage(UINT message) {
    return message >= messageOf(Kind::Status) && message <= messageOf(Kind::PageMessageWide);
}

std::optional<UiEvent> takeWindowEvent(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!isWindowEventMessage(message)) return std::nullopt;
    switch (static_cast<Kind>(message - WM_APP)) {
    case Kind::Status:
        return takeOwned<StatusText>(lParam);
    case Kind::Progress:
        return takeOwned<ProgressUpdate>(lParam);
    case Kind::PageMessage:
        return takeOwned<PageMessageNarrow>(lParam);
    case Kind::PageMessageWide:
        return takeOwned<PageMessageWideText>(lParam);
    case Kind::Ready:
        return UiEvent{ReadyFlag{wParam == 1}};
    case Kind::RunEnd:
        if (wParam == 0) return UiEvent{RunEnded{static_cast<UpdateOutcome>(lParam)}};
        return UiEvent{RunEnded{static_cast<CheckOutcome>(lParam)}};
    case Kind::ServerState:
        return UiEvent{ServerReach{wParam != 0}};
    case Kind::Versions:
        return UiEvent{VersionPair{low32(wParam), low32(static_cast<std::uintptr_t>(lParam))}};
    }
    return std::nullopt;
}
