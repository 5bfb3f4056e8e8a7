/*
 * Hands a heap-held UiEvent through the window's message queue, ownership passing from one
 * unique_ptr to another.
 */
#include "ui/window_channel_win32.h"

#include <memory>
#include <utility>

void WindowChannel::post(UiEvent event) {
    auto owned = std::make_unique<UiEvent>(std::move(event));
    if (PostMessageW(window_, kWindowEventMessage, 0, reinterpret_cast<LPARAM>(owned.get()))) {
        owned.release();  // the window procedure owns it now
    }
}

std::optional<UiEvent> takeWindowEvent(UINT message, WPARAM, LPARAM lParam) {
    if (message != kWindowEventMessage) return std::nullopt;
    // Call this once per message: a second call would free the same pointer again.
    std::unique_ptr<UiEvent> owned(reinterpret_cast<UiEvent*>(lParam));
    if (!owned) return std::nullopt;
    return std::move(*owned);
}
