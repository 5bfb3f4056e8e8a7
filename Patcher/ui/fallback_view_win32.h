#pragma once
// The launcher's view without a web view: plain controls (Common Controls v6)
// on a panel that fills the main window, drawing a FallbackViewModel. The
// panel turns its buttons into the host's commands, lets the main window's
// resize band through and moves the window when dragged. UI thread only.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/fallback_view_model.h"
#include "ui/window_geometry.h"

inline constexpr wchar_t kFallbackViewClass[] = L"KorvaleMMOPatcherFallback";

// The controls' identifiers, which the tests find them by.
enum FallbackControl : int {
    kFallbackStatus = 101,
    kFallbackProgressBar,
    kFallbackProgressText,
    kFallbackVersions,
    kFallbackServer,
    kFallbackCheck,
    kFallbackRuntimeLine,
    kFallbackPlay = 201,
    kFallbackRetry,
    kFallbackVerify,
    kFallbackRepair,
    kFallbackQuit,
    kFallbackRuntimePage,
};

class FallbackViewWin32 {
public:
    // A button's command: its control identifier.
    using Command = std::function<void(FallbackControl button)>;

    // Makes the panel and its controls in `parent`'s client area, hidden
    // until the first render; `runtimeLine` is the quiet line about the
    // missing web view.
    FallbackViewWin32(HWND parent, const std::string& runtimeLine, Command command);
    ~FallbackViewWin32();
    FallbackViewWin32(const FallbackViewWin32&) = delete;
    FallbackViewWin32& operator=(const FallbackViewWin32&) = delete;

    void render(const FallbackViewModel& model);
    // Places the controls in `client`, scaled for the window's DPI as it is now.
    void layout(const WindowGeometry::Rect& client);

    HWND panel() const { return panel_; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    HWND add(const wchar_t* className, FallbackControl id, DWORD style, const std::string& text = {});
    void setText(FallbackControl id, const std::string& text);
    int scaled(int pixels) const { return MulDiv(pixels, dpi_, 96); }
    // The fonts for dpi_, given to the controls made so far.
    void makeFonts();
    WPARAM fontFor(FallbackControl id) const;

    HWND parent_;
    Command command_;
    HWND panel_ = nullptr;
    UINT dpi_ = 96;
    HBRUSH background_ = nullptr;
    HFONT font_ = nullptr;
    HFONT statusFont_ = nullptr;
    HFONT smallFont_ = nullptr;
    std::vector<std::pair<FallbackControl, std::wstring>> texts_;  // what each control shows
};
