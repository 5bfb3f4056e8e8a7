#pragma once
// The UI event channel of the Windows host: each event is a message posted to
// the main window, WM_APP + the event's number, with its payload on the heap.
// The window procedure takes the payload back (and frees it) with
// takeWindowEvent.

#include <windows.h>

#include <optional>

#include "core/ui_channel.h"

class WindowChannel final : public UiChannel {
public:
    explicit WindowChannel(HWND window) : window_(window) {}
    // Any thread. A payload whose post fails is freed here.
    void post(UiEvent event) override;

private:
    HWND window_;
};

// True for WM_APP+1 .. WM_APP+8.
bool isWindowEventMessage(UINT message);

// The event a posted message carries; takes ownership of its heap payload
// (status text, progress record, page message) and frees it. Nullopt for any
// other message.
std::optional<UiEvent> takeWindowEvent(UINT message, WPARAM wParam, LPARAM lParam);
