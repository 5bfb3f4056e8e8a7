#pragma once
// The launcher's borderless main window on Windows: the class, the placement
// on the monitor under the cursor, the resize band and hit-testing of a window
// without a frame, the maximised layout, all scaled with the window's DPI, and
// the UI event channel's messages turned into page messages. What fills the
// window (the web view) is told of its creation, of each resize, move,
// minimise, restore and activation, and of its own private messages.

#include <windows.h>

#include <cstdint>
#include <filesystem>

#include "core/patcher_context.h"
#include "ui/page_messages.h"
#include "ui/window_channel_win32.h"
#include "ui/window_geometry.h"

inline constexpr wchar_t kMainWindowClass[] = L"KorvaleMMOPatcherWnd";
// WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX
inline constexpr DWORD kMainWindowStyle = 0x820F0000;
inline constexpr COLORREF kMainWindowBackground = RGB(13, 20, 38);

// A second launcher on the same folder finds this window by its class and
// this property, a number made of the folder's key, and brings it to the front
// with the registered message, which the window answers with
// kMainWindowRaised. The message does nothing else, whatever it carries.
inline constexpr wchar_t kMainWindowFolderProperty[] = L"KorvaleMMOPatcherFolder";
inline constexpr wchar_t kMainWindowRaiseMessage[] = L"KorvaleMMOPatcherRaise";
inline constexpr LRESULT kMainWindowRaised = 0x52414953;
// The property's value for a folder; never 0, which is no property.
std::uintptr_t mainWindowFolderTag(const std::filesystem::path& installDir);

// Messages of this number and above, below WM_APP + 0x4000, belong to the
// window's content.
inline constexpr UINT kMainWindowContentMessage = WM_APP + 0x100;

class MainWindowContent {
public:
    virtual ~MainWindowContent() = default;
    // WM_CREATE, while CreateWindowExW runs.
    virtual void created(HWND window) = 0;
    // Every WM_SIZE, after the page was told of the window's state.
    virtual void resized(const WindowGeometry::Rect& client, bool maximized) = 0;
    // A message from kMainWindowContentMessage on.
    virtual void contentMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Minimised (false, before its resize), or shown again from minimised
    // (true, after its resize).
    virtual void visibilityChanged(bool /*visible*/) {}
    // The window moved on the screen.
    virtual void moved() {}
    // The window became the active one (not while minimised).
    virtual void activated() {}
};

// Whether a WM_ACTIVATE's `wParam` hands the keyboard focus to the content: an
// activation, by click or otherwise, of a window that is not minimised.
bool activationTakesFocus(WPARAM wParam);

class Win32MainWindow {
public:
    // `page` receives the page messages (the web view, once there is one);
    // `context` tells where the downloaded patcher is swapped in; `content`,
    // when given, fills the window.
    Win32MainWindow(HINSTANCE instance, PageSink& page, const PatcherContext& context,
                    MainWindowContent* content = nullptr);
    ~Win32MainWindow();
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    // Registers the class, creates the window, shows it with `showCommand` and
    // paints it. The results of registration and creation are not examined.
    HWND create(int showCommand);
    HWND handle() const { return window_; }
    bool canPlay() const { return handler_.canPlay(); }
    const PageMessageHandler& messages() const { return handler_; }
    // The DPI the window is laid out for: its monitor's when created, then
    // each WM_DPICHANGED's.
    unsigned dpi() const { return dpi_; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

    HINSTANCE instance_;
    PageSink& page_;
    const PatcherContext context_;
    MainWindowContent* content_;
    PageMessageHandler handler_;
    HWND window_ = nullptr;
    unsigned dpi_ = WindowGeometry::kBaseDpi;
    bool minimized_ = false;
};
