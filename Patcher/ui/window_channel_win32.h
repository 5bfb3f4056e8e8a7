#pragma once
// The UI event channel of the Windows host: each event is a message posted to
// the main window, WM_APP + the event's number. Texts and progress records
// travel on the heap, their pointer in lParam; the flags and the versions
// travel by value in the two parameters. The window procedure takes the event
// back (and frees its heap payload) with takeWindowEvent.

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
// other message, and for a heap kind whose lParam is null.
std::optional<UiEvent> takeWindowEvent(UINT message, WPARAM wParam, LPARAM lParam);
