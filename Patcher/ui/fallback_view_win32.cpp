#include "ui/fallback_view_win32.h"

#include <commctrl.h>

#include <algorithm>

#include "core/text.h"
#include "ui/main_window_win32.h"

namespace {

constexpr COLORREF kText = RGB(226, 232, 244);
constexpr COLORREF kQuietText = RGB(140, 152, 178);

// GetDpiForWindow exists from Windows 10 1607 on; before, the system's DPI.
UINT windowDpi(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto getDpi = user32 ? reinterpret_cast<GetDpiForWindowFunction>(
                                     reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetDpiForWindow")))
                               : nullptr;
    if (getDpi) {
        const UINT dpi = getDpi(window);
        if (dpi) return dpi;
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// Line breaks as the static control draws them.
std::wstring controlText(const std::string& utf8) {
    std::wstring text;
    for (char16_t unit : utf8ToWide(utf8)) {
        if (unit == u'\n') text += L'\r';
        text += static_cast<wchar_t>(unit);
    }
    return text;
}

HFONT makeFont(UINT dpi, int points, int weight) {
    return CreateFontW(-MulDiv(points, static_cast<int>(dpi), 72), 0, 0, 0, weight, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"Segoe UI");
}

struct ButtonText {
    FallbackControl id;
    const char* text;
};
constexpr ButtonText kButtons[] = {
    {kFallbackPlay, "JOUER"},     {kFallbackRetry, "REESSAYER"}, {kFallbackVerify, "VERIFIER"},
    {kFallbackRepair, "REPARER"}, {kFallbackQuit, "QUITTER"},
};

}  // namespace

FallbackViewWin32::FallbackViewWin32(HWND parent, const std::string& runtimeLine, Command command)
    : parent_(parent),
      command_(std::move(command)),
      background_(CreateSolidBrush(kMainWindowBackground)) {
    // Registers the v6 classes of the progress bar and the themed buttons.
    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&classes);

    WNDCLASSW panelClass{};
    panelClass.lpfnWndProc = &FallbackViewWin32::procedure;
    panelClass.hInstance = GetModuleHandleW(nullptr);
    panelClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    panelClass.hbrBackground = background_;
    panelClass.lpszClassName = kFallbackViewClass;
    RegisterClassW(&panelClass);  // a second view finds it registered

    RECT client{};
    GetClientRect(parent_, &client);
    panel_ = CreateWindowExW(WS_EX_CONTROLPARENT, kFallbackViewClass, L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0,
                             client.right, client.bottom, parent_, nullptr, panelClass.hInstance, this);
    dpi_ = windowDpi(parent_);
    makeFonts();

    add(L"STATIC", kFallbackVersions, SS_LEFT | SS_NOPREFIX);
    add(L"STATIC", kFallbackServer, SS_RIGHT | SS_NOPREFIX);
    add(L"STATIC", kFallbackStatus, SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS);
    add(PROGRESS_CLASSW, kFallbackProgressBar, PBS_SMOOTH);
    SendDlgItemMessageW(panel_, kFallbackProgressBar, PBM_SETRANGE32, 0, 100);
    add(L"STATIC", kFallbackProgressText, SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS);
    for (const ButtonText& button : kButtons) add(L"BUTTON", button.id, BS_PUSHBUTTON | WS_TABSTOP, button.text);
    add(L"STATIC", kFallbackCheck, SS_LEFT | SS_NOPREFIX);
    add(L"STATIC", kFallbackRuntimeLine, SS_LEFT | SS_NOPREFIX, runtimeLine);
    add(L"BUTTON", kFallbackRuntimePage, BS_PUSHBUTTON | WS_TABSTOP, "Telecharger WebView2");

    layout({client.left, client.top, client.right, client.bottom});
}

FallbackViewWin32::~FallbackViewWin32() {
    if (panel_ && IsWindow(panel_)) {
        SetWindowLongPtrW(panel_, GWLP_USERDATA, 0);
        DestroyWindow(panel_);
    }
    for (HGDIOBJ object :
         {static_cast<HGDIOBJ>(font_), static_cast<HGDIOBJ>(statusFont_), static_cast<HGDIOBJ>(smallFont_)})
        if (object) DeleteObject(object);
    // The brush stays: the registered class paints with it.
}

void FallbackViewWin32::makeFonts() {
    for (HFONT font : {font_, statusFont_, smallFont_})
        if (font) DeleteObject(font);
    font_ = makeFont(dpi_, 10, FW_NORMAL);
    statusFont_ = makeFont(dpi_, 13, FW_SEMIBOLD);
    smallFont_ = makeFont(dpi_, 9, FW_NORMAL);
    for (const auto& [id, text] : texts_) SendDlgItemMessageW(panel_, id, WM_SETFONT, fontFor(id), TRUE);
}

WPARAM FallbackViewWin32::fontFor(FallbackControl id) const {
    const HFONT font = id == kFallbackStatus ? statusFont_ : (id == kFallbackRuntimeLine ? smallFont_ : font_);
    return reinterpret_cast<WPARAM>(font);
}

HWND FallbackViewWin32::add(const wchar_t* className, FallbackControl id, DWORD style, const std::string& text) {
    const std::wstring shown = controlText(text);
    HWND control =
        CreateWindowExW(0, className, shown.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, panel_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    SendMessageW(control, WM_SETFONT, fontFor(id), FALSE);
    texts_.emplace_back(id, shown);
    return control;
}

void FallbackViewWin32::setText(FallbackControl id, const std::string& text) {
    const std::wstring shown = controlText(text);
    for (auto& [control, current] : texts_) {
        if (control != id) continue;
        // Progress comes many times a second: unchanged texts are not redrawn.
        if (current == shown) return;
        current = shown;
        SetDlgItemTextW(panel_, id, shown.c_str());
        return;
    }
}

void FallbackViewWin32::render(const FallbackViewModel& model) {
    setText(kFallbackStatus, model.status());
    setText(kFallbackProgressText, model.progress());
    setText(kFallbackVersions, model.versions());
    setText(kFallbackServer, model.server());
    setText(kFallbackCheck, model.check());
    SendDlgItemMessageW(panel_, kFallbackProgressBar, PBM_SETPOS, static_cast<WPARAM>(model.percent()), 0);
    EnableWindow(GetDlgItem(panel_, kFallbackPlay), model.playEnabled());
    EnableWindow(GetDlgItem(panel_, kFallbackRetry), model.retryEnabled());
    EnableWindow(GetDlgItem(panel_, kFallbackVerify), model.checkEnabled());
    EnableWindow(GetDlgItem(panel_, kFallbackRepair), model.checkEnabled());
    // Hidden until it shows a model: no button is ever seen before its state.
    if (!IsWindowVisible(panel_)) ShowWindow(panel_, SW_SHOW);
}

void FallbackViewWin32::layout(const WindowGeometry::Rect& client) {
    if (!panel_) return;
    // The window moved to a monitor of another scale.
    if (const UINT dpi = windowDpi(parent_); dpi != dpi_) {
        dpi_ = dpi;
        makeFonts();
    }
    MoveWindow(panel_, client.left, client.top, client.width(), client.height(), TRUE);
    auto place = [this](FallbackControl id, int x, int y, int width, int height) {
        MoveWindow(GetDlgItem(panel_, id), x, y, std::max(width, 0), std::max(height, 0), TRUE);
    };
    const int margin = scaled(40);
    const int width = client.width() - 2 * margin;
    const int line = scaled(22);
    int y = scaled(36);
    place(kFallbackVersions, margin, y, width / 2, line);
    place(kFallbackServer, margin + width / 2, y, width - width / 2, line);
    y += line + scaled(28);
    place(kFallbackStatus, margin, y, width, scaled(30));
    y += scaled(40);
    place(kFallbackProgressBar, margin, y, width, scaled(20));
    y += scaled(28);
    place(kFallbackProgressText, margin, y, width, line);
    y += line + scaled(24);

    const int buttonWidth = scaled(124);
    const int buttonHeight = scaled(36);
    const int gap = scaled(12);
    int x = margin;
    for (const ButtonText& button : kButtons) {
        // QUITTER at the right end, the others from the left.
        const int left = button.id == kFallbackQuit ? margin + width - buttonWidth : x;
        place(button.id, left, y, buttonWidth, buttonHeight);
        x += buttonWidth + gap;
    }
    y += buttonHeight + scaled(24);

    const int bottomButton = scaled(30);
    const int runtimeTop = client.height() - scaled(24) - bottomButton;
    place(kFallbackCheck, margin, y, width, runtimeTop - y - scaled(12));
    const int pageButtonWidth = scaled(190);
    place(kFallbackRuntimeLine, margin, runtimeTop + scaled(6), width - pageButtonWidth - gap, line);
    place(kFallbackRuntimePage, margin + width - pageButtonWidth, runtimeTop, pageButtonWidth, bottomButton);
}

LRESULT CALLBACK FallbackViewWin32::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<FallbackViewWin32*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    if (!self->panel_) self->panel_ = window;
    return self->handle(message, wParam, lParam);
}

LRESULT FallbackViewWin32::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_CLICKED && command_) {
            command_(static_cast<FallbackControl>(LOWORD(wParam)));
            return 0;
        }
        break;
    case WM_CTLCOLORSTATIC: {
        auto dc = reinterpret_cast<HDC>(wParam);
        const bool quiet = GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kFallbackRuntimeLine;
        SetTextColor(dc, quiet ? kQuietText : kText);
        SetBkColor(dc, kMainWindowBackground);
        return reinterpret_cast<LRESULT>(background_);
    }
    case WM_NCHITTEST: {
        // The main window's resize band runs along the panel's edges.
        RECT bounds{};
        GetWindowRect(panel_, &bounds);
        const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        const int band = scaled(6);
        if (!IsZoomed(parent_) && (point.x < bounds.left + band || point.x >= bounds.right - band ||
                                   point.y < bounds.top + band || point.y >= bounds.bottom - band))
            return HTTRANSPARENT;
        return HTCLIENT;
    }
    case WM_LBUTTONDOWN:
        // The panel's empty space moves the window, as the page's title bar does.
        ReleaseCapture();
        SendMessageW(parent_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
        return 0;
    default: break;
    }
    return DefWindowProcW(panel_, message, wParam, lParam);
}
