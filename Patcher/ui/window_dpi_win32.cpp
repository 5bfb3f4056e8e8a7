/*
 * Finds a DPI by falling back from the most exact source to the coarsest: the window, then its
 * monitor, then the screen's device context. Each optional system function is looked up once, kept
 * in a function-local static and called only when found, so the program still starts on systems
 * without it. No DPI returned here is 0, so it can serve as a divisor.
 */
#include "ui/window_dpi_win32.h"

#include "ui/window_geometry.h"

namespace {

template <class Function>
Function user32Function(const char* name) {
    // Imported by the program, so already loaded.
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    FARPROC found = user32 ? GetProcAddress(user32, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using GetSystemMetricsForDpiFunction = int(WINAPI*)(int, UINT);
// MONITOR_DPI_TYPE is an int-sized enumeration; 0 is the effective DPI.
using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
constexpr int kEffectiveDpi = 0;

GetDpiForMonitorFunction getDpiForMonitor() {
    // The lookup runs once, even with several threads calling, and a failed one is remembered as
    // null. The library is not freed, because the kept pointer needs it loaded.
    static const GetDpiForMonitorFunction function = [] {
        HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        FARPROC found = shcore ? GetProcAddress(shcore, "GetDpiForMonitor") : nullptr;
        return reinterpret_cast<GetDpiForMonitorFunction>(reinterpret_cast<void (*)()>(found));
    }();
    return function;
}

unsigned systemDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<unsigned>(dpi) : WindowGeometry::kBaseDpi;
}

}  // namespace

unsigned monitorDpi(HMONITOR monitor) {
    UINT x = 0;
    UINT y = 0;
    if (monitor) {
        if (auto get = getDpiForMonitor(); get && SUCCEEDED(get(monitor, kEffectiveDpi, &x, &y)) && x > 0) return x;
    }
    return systemDpi();
}

unsigned windowDpi(HWND window) {
    static const auto get = user32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (get && window) {
        if (const UINT dpi = get(window); dpi > 0) return dpi;
    }
    return monitorDpi(window ? MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST) : nullptr);
}

int systemMetricForDpi(int index, unsigned dpi) {
    static const auto get = user32Function<GetSystemMetricsForDpiFunction>("GetSystemMetricsForDpi");
    if (get) return get(index, dpi);
    // The older systems' metrics are the system DPI's.
    return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(systemDpi()));
}
