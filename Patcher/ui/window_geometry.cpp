/*
 * Computes window rectangles, resize zones and size limits from plain values, without calling the
 * windowing system or keeping state. Lengths given in device-independent pixels go through
 * scaledForDpi first, and the results are then limited by or placed in rectangles already in real
 * pixels. The hit test and the web view's bounds use the same scaled band, so the strip left free
 * around the page is the one that resizes.
 */
#include "ui/window_geometry.h"

#include <algorithm>

namespace WindowGeometry {

int scaledForDpi(int value, unsigned dpi) {
    if (dpi == 0) dpi = kBaseDpi;
    // Widening first keeps a negative value signed, since int times unsigned would wrap, and
    // leaves room for large products.
    const long long product = static_cast<long long>(value) * dpi;
    const long long half = kBaseDpi / 2;
    // Division truncates toward zero, so the half is added to the magnitude: 6 at 120 DPI gives
    // (720 + 48) / 96 = 8, and -6 gives -8.
    return static_cast<int>(product >= 0 ? (product + half) / kBaseDpi : -((-product + half) / kBaseDpi));
}

Rect startPlacement(const Rect& workArea, unsigned dpi) {
    const int width = std::min(scaledForDpi(kStartWidth, dpi), workArea.width());
    const int height = std::min(scaledForDpi(kStartHeight, dpi), workArea.height());
    const int left = workArea.left + (workArea.width() - width) / 2;
    const int top = workArea.top + (workArea.height() - height) / 2;
    return {left, top, left + width, top + height};
}

HitZone hitTest(const Rect& window, Point point, bool maximized, unsigned dpi) {
    if (maximized) return HitZone::Client;
    const int band = scaledForDpi(kResizeBand, dpi);
    const bool left = point.x < window.left + band;
    // The right edge is exclusive: with right = 1000 and a band of 6, x from 994 to 999 is in the
    // band.
    const bool right = point.x >= window.right - band;
    const bool top = point.y < window.top + band;
    const bool bottom = point.y >= window.bottom - band;
    // Corners come before edges, because a corner point also satisfies both single-edge tests.
    if (top && left) return HitZone::TopLeft;
    if (top && right) return HitZone::TopRight;
    if (bottom && left) return HitZone::BottomLeft;
    if (bottom && right) return HitZone::BottomRight;
    if (left) return HitZone::Left;
    if (right) return HitZone::Right;
    if (top) return HitZone::Top;
    if (bottom) return HitZone::Bottom;
    return HitZone::Client;
}

Rect webViewBounds(const Rect& client, bool maximized, unsigned dpi) {
    if (maximized) return client;
    const int band = scaledForDpi(kResizeBand, dpi);
    return {client.left + band, client.top + band, client.right - band, client.bottom - band};
}

MinMaxInfo minMaxInfo(const std::optional<MonitorInfo>& nearestMonitor, unsigned dpi) {
    MinMaxInfo info;
    info.minTrackSize = Size{scaledForDpi(kMinWidth, dpi), scaledForDpi(kMinHeight, dpi)};
    if (nearestMonitor) {
        const Rect& work = nearestMonitor->workArea;
        const Rect& monitor = nearestMonitor->monitor;
        info.maxPosition = Point{work.left - monitor.left, work.top - monitor.top};
        info.maxSize = Size{work.width(), work.height()};
        info.minTrackSize.width = std::min(info.minTrackSize.width, work.width());
        info.minTrackSize.height = std::min(info.minTrackSize.height, work.height());
    }
    return info;
}

}  // namespace WindowGeometry
