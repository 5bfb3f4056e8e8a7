#pragma once
// The main window's geometry as pure functions of its state: the start
// placement, the resize band around the web view, the web view's bounds and
// the minimum and maximised sizes. All sizes are physical pixels and are never
// scaled by the display's DPI.

#include <optional>

namespace WindowGeometry {

inline constexpr int kStartWidth = 1280;
inline constexpr int kStartHeight = 800;
inline constexpr int kMinWidth = 1000;
inline constexpr int kMinHeight = 640;
// Width of the resize band inside each edge of a window that is not maximised.
inline constexpr int kResizeBand = 6;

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

// 1280 x 800, or smaller to fit the work area, centred on it (signed
// divisions, truncated toward zero).
Rect startPlacement(const Rect& workArea);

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
HitZone hitTest(const Rect& window, Point point, bool maximized);

// The client rectangle, inset by the resize band when not maximised, so the
// band around the web view shows the window's own background.
Rect webViewBounds(const Rect& client, bool maximized);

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

MinMaxInfo minMaxInfo(const std::optional<MonitorInfo>& nearestMonitor);

}  // namespace WindowGeometry
