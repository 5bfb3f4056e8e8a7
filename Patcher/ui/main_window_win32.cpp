#include "ui/main_window_win32.h"

#include <windowsx.h>

#include <optional>
#include <string>

#include "ui/instance_folder_key.h"
#include "ui/launcher_actions.h"
#include "ui/message_box_win32.h"
#include "ui/web_view_host.h"
#include "ui/window_dpi_win32.h"
#include "ui/window_geometry.h"
#include "ui/window_title.h"

namespace {

using WindowGeometry::Rect;

static_assert(kMainWindowStyle ==
              (WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX));

Rect rectOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

std::optional<WindowGeometry::MonitorInfo> monitorInfo(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
    return WindowGeometry::MonitorInfo{rectOf(info.rcMonitor), rectOf(info.rcWork)};
}

// Where the window opens: the monitor under the cursor, or the primary one.
HMONITOR startMonitor() {
    POINT cursor{};
    GetCursorPos(&cursor);
    return MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY);
}

Rect startPlacement(HMONITOR monitor, unsigned dpi) {
    const auto info = monitorInfo(monitor);
    const Rect workArea = info ? info->workArea
                               : Rect{0, 0, WindowGeometry::scaledForDpi(WindowGeometry::kStartWidth, dpi),
                                      WindowGeometry::scaledForDpi(WindowGeometry::kStartHeight, dpi)};
    return WindowGeometry::startPlacement(workArea, dpi);
}

UINT raiseMessage() {
    static const UINT message = RegisterWindowMessageW(kMainWindowRaiseMessage);
    return message;
}

// Messages that arrive during CreateWindowExW, before the window knows its object.
thread_local Win32MainWindow* windowBeingCreated = nullptr;

Rect clientRect(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return rectOf(client);
}

}  // namespace

bool activationTakesFocus(WPARAM wParam) { return LOWORD(wParam) != WA_INACTIVE && HIWORD(wParam) == 0; }

Win32MainWindow::Win32MainWindow(HINSTANCE instance, PageSink& page, const PatcherContext& context,
                                 MainWindowContent* content)
    : instance_(instance),
      page_(page),
      context_(context),
      content_(content),
      handler_(page, [this] {
          // The self-update swap, then the end of this process whatever it gave.
          // The window is out of sight, and out of a second launcher's reach,
          // while the new launcher starts and is waited for.
          if (window_) {
              ShowWindow(window_, SW_HIDE);
              RemovePropW(window_, kMainWindowFolderProperty);
          }
          Win32ErrorMessageBox messageBox;
          applySelfUpdate(context_, messageBox);
          PostQuitMessage(0);
      }) {}

Win32MainWindow::~Win32MainWindow() {
    if (window_ && IsWindow(window_)) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

HWND Win32MainWindow::create(int showCommand) {
    WNDCLASSW windowClass{};
    windowClass.style = 0;
    windowClass.lpfnWndProc = &Win32MainWindow::procedure;
    windowClass.hInstance = instance_;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = CreateSolidBrush(kMainWindowBackground);
    windowClass.lpszClassName = kMainWindowClass;
    RegisterClassW(&windowClass);  // a second window of the process finds it registered

    const HMONITOR monitor = startMonitor();
    dpi_ = monitorDpi(monitor);  // for the messages of the creation
    const Rect place = startPlacement(monitor, dpi_);
    const WideString title = windowTitle();
    const std::wstring wideTitle(title.begin(), title.end());
    windowBeingCreated = this;
    window_ = CreateWindowExW(WS_EX_APPWINDOW, kMainWindowClass, wideTitle.c_str(), kMainWindowStyle, place.left,
                              place.top, place.width(), place.height(), nullptr, nullptr, instance_, nullptr);
    windowBeingCreated = nullptr;
    SetPropW(window_, kMainWindowFolderProperty, reinterpret_cast<HANDLE>(mainWindowFolderTag(context_.installDir)));
    dpi_ = windowDpi(window_);
    // Creation computes the frame with wParam FALSE, which the default handling
    // answers with a sizing frame; asking again makes the whole window client
    // area from the first paint on.
    SetWindowPos(window_, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(window_, showCommand);
    UpdateWindow(window_);
    return window_;
}

std::uintptr_t mainWindowFolderTag(const std::filesystem::path& installDir) {
    const std::string key = instanceFolderKey(installDir);
    const std::uintptr_t tag = static_cast<std::uintptr_t>(std::stoull(key.substr(0, 2 * sizeof tag), nullptr, 16));
    return tag ? tag : 1;
}

LRESULT CALLBACK Win32MainWindow::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self && windowBeingCreated) {
        self = windowBeingCreated;
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    if (!self) {
        // A message after the object is gone: only the payload matters.
        takeWindowEvent(message, wParam, lParam);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->handle(message, wParam, lParam);
}

LRESULT Win32MainWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    const bool maximized = IsZoomed(window_) != FALSE;
    if (message == raiseMessage() && message != 0) {
        // From another process: whatever it carries, it only brings the window back.
        if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
        SetForegroundWindow(window_);
        return kMainWindowRaised;
    }
    switch (message) {
    case WM_CREATE:
        if (content_) content_->created(window_);
        return 0;
    case WM_DESTROY:
        RemovePropW(window_, kMainWindowFolderProperty);
        PostQuitMessage(0);
        return 0;
    case WM_SIZE: {
        const bool shown = wParam == SIZE_RESTORED || wParam == SIZE_MAXIMIZED;
        if (shown) page_.SendToPage(WindowState{wParam == SIZE_MAXIMIZED});
        // Hidden before the bounds of a minimised window, shown after those of
        // the restored one.
        if (wParam == SIZE_MINIMIZED && !minimized_) {
            minimized_ = true;
            if (content_) content_->visibilityChanged(false);
        }
        // Minimised too: the bounds follow every size.
        if (content_) content_->resized(clientRect(window_), maximized);
        if (shown && minimized_) {
            minimized_ = false;
            if (content_) content_->visibilityChanged(true);
        }
        return 0;
    }
    case WM_MOVE:
        if (content_) content_->moved();
        return 0;
    case WM_ACTIVATE: {
        // The default handling gives the window the keyboard focus; the content
        // takes it over from there.
        const LRESULT result = DefWindowProcW(window_, message, wParam, lParam);
        if (activationTakesFocus(wParam) && content_) content_->activated();
        return result;
    }
    case WM_DPICHANGED: {
        // Moved to a monitor of another scale, or its scale changed: the
        // platform's suggested rectangle keeps the window where the user put it.
        dpi_ = LOWORD(wParam) ? LOWORD(wParam) : WindowGeometry::kBaseDpi;
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        if (suggested) {
            SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
        // The band is another width even when the size stayed the same.
        if (content_) content_->resized(clientRect(window_), maximized);
        return 0;
    }
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
        const auto limits =
            WindowGeometry::minMaxInfo(monitorInfo(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST)), dpi_);
        info->ptMinTrackSize = {limits.minTrackSize.width, limits.minTrackSize.height};
        if (limits.maxPosition && limits.maxSize) {
            info->ptMaxPosition = {limits.maxPosition->x, limits.maxPosition->y};
            info->ptMaxSize = {limits.maxSize->width, limits.maxSize->height};
        }
        return 0;
    }
    case WM_NCCALCSIZE:
        if (wParam != TRUE) break;
        // The whole window is client area. A maximised window reaches past the
        // monitor by its invisible frame, which is cut off here.
        if (maximized) {
            auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lParam);
            const int padding = systemMetricForDpi(SM_CXPADDEDBORDER, dpi_);
            const int dx = systemMetricForDpi(SM_CXFRAME, dpi_) + padding;
            const int dy = systemMetricForDpi(SM_CYFRAME, dpi_) + padding;
            params->rgrc[0].left += dx;
            params->rgrc[0].right -= dx;
            params->rgrc[0].top += dy;
            params->rgrc[0].bottom -= dy;
        }
        return 0;
    case WM_NCHITTEST: {
        if (maximized) return HTCLIENT;
        RECT bounds{};
        GetWindowRect(window_, &bounds);
        // Signed 16-bit coordinates: monitors left of or above the primary one.
        const WindowGeometry::Point point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        return static_cast<LRESULT>(WindowGeometry::hitTest(rectOf(bounds), point, false, dpi_));
    }
    default:
        if (content_ && message >= kMainWindowContentMessage && message < WM_APP + 0x4000) {
            content_->contentMessage(message, wParam, lParam);
            return 0;
        }
        if (auto event = takeWindowEvent(message, wParam, lParam)) {
            handler_.handle(*event);
            return 0;
        }
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}
