#pragma once
// The main window's geometry as pure functions of its state: the start
// placement, the resize band around the web view, the web view's bounds and
// the minimum and maximised sizes. The constants are device-independent pixels
// (96 per inch); the functions take the window's DPI and answer in its pixels,
// so a window at 150 % opens at 1920 x 1200 and its page still gets 1280 x 800.

#include <optional>

namespace WindowGeometry {

inline constexpr unsigned kBaseDpi = 96;
inline constexpr int kStartWidth = 1280;
inline constexpr int kStartHeight = 800;
inline constexpr int kMinWidth = 1000;
inline constexpr int kMinHeight = 640;
// Width of the resize band inside each edge of a window that is not maximised.
inline constexpr int kResizeBand = 6;

// `value` device-independent pixels in pixels of `dpi`, rounded to the nearest
// (halves away from zero). A dpi of 0 (not known) is taken as kBaseDpi.
int scaledForDpi(int value, unsigned dpi);

struct Point {
    int x = 0;
    int y = 0;
};

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// Right and bottom are exclusive, as on every windowing system we target.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// 1280 x 800 scaled, or smaller to fit the work area, centred on it (signed
// divisions, truncated toward zero).
Rect startPlacement(const Rect& workArea, unsigned dpi = kBaseDpi);

// Where a point of the window lies for resizing. The values are the hit-test
// codes of the Windows host, so that backend can return them as they are.
enum class HitZone : int {
    Client = 1,
    Left = 10,
    Right = 11,
    Top = 12,
    TopLeft = 13,
    TopRight = 14,
    Bottom = 15,
    BottomLeft = 16,
    BottomRight = 17,
};

// `window` and `point` in the same coordinates (screen or window-relative).
// A maximised window is client everywhere: it is not resized by its edges.
// Moving the window is the page's drag command, so no zone means "caption".
HitZone hitTest(const Rect& window, Point point, bool maximized, unsigned dpi = kBaseDpi);

// The client rectangle, inset by the resize band when not maximised, so the
// band around the web view shows the window's own background. The default DPI
// is for hosts that lay out in device-independent pixels (GTK).
Rect webViewBounds(const Rect& client, bool maximized, unsigned dpi = kBaseDpi);

struct MonitorInfo {
    Rect monitor;
    Rect workArea;  // the monitor less the task bar and panels
};

struct MinMaxInfo {
    Size minTrackSize{kMinWidth, kMinHeight};
    // Set only when the monitor is known: a maximised window covers the work
    // area, its position relative to the monitor's origin.
    std::optional<Point> maxPosition;
    std::optional<Size> maxSize;
};

// The minimum is 1000 x 640 scaled, but never more than a known work area: a
// window that could not fit on its monitor could not be maximised onto it.
MinMaxInfo minMaxInfo(const std::optional<MonitorInfo>& nearestMonitor, unsigned dpi = kBaseDpi);

}  // namespace WindowGeometry
