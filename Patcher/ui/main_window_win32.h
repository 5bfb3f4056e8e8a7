#pragma once
// The launcher's borderless main window on Windows: the class, the placement
// on the monitor under the cursor, the resize band and hit-testing of a window
// without a frame, the maximised layout, and the UI event channel's messages
// turned into page messages. Until a web view host exists on Windows the
// window shows its class background only and no update run is started.

#include <windows.h>

#include "core/patcher_context.h"
#include "ui/page_messages.h"
#include "ui/window_channel_win32.h"

inline constexpr wchar_t kMainWindowClass[] = L"KorvaleMMOPatcherWnd";
// WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX
inline constexpr DWORD kMainWindowStyle = 0x820F0000;
inline constexpr COLORREF kMainWindowBackground = RGB(13, 20, 38);

class Win32MainWindow {
public:
    // `page` receives the page messages (the web view, once there is one);
    // `context` tells where the downloaded patcher is swapped in.
    Win32MainWindow(HINSTANCE instance, PageSink& page, const PatcherContext& context);
    ~Win32MainWindow();
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    // Registers the class, creates the window, shows it with `showCommand` and
    // paints it. The results of registration and creation are not examined.
    HWND create(int showCommand);
    HWND handle() const { return window_; }
    bool canPlay() const { return handler_.canPlay(); }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE instance_;
    PageSink& page_;
    const PatcherContext context_;
    PageMessageHandler handler_;
    HWND window_ = nullptr;
};

// Creates the main window and runs the message loop until the quit message;
// returns its code (0).
int runMainWindow(HINSTANCE instance, int showCommand, const PatcherContext& context);
