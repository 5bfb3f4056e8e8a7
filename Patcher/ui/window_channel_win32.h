#pragma once
// The UI event channel of the Windows host: each event travels whole, on the
// heap, under one window message posted to the main window, its pointer in
// lParam. The window procedure takes the event back (and frees it) with
// takeWindowEvent.

#include <windows.h>

#include <optional>

#include "core/ui_channel.h"

// The one window message of the channel.
inline constexpr UINT kWindowEventMessage = WM_APP + 1;

class WindowChannel final : public UiChannel {
public:
    explicit WindowChannel(HWND window) : window_(window) {}
    // Any thread. An event whose post fails is freed here.
    void post(UiEvent event) override;

private:
    HWND window_;
};

// The event a posted message carries; takes ownership of it and frees its
// copy. Nullopt for any other message, and for a null lParam.
std::optional<UiEvent> takeWindowEvent(UINT message, WPARAM wParam, LPARAM lParam);
