/*
 * Computes the main window's rectangles, resize zones and size limits from plain values, without
 * calling the windowing system. hitTest and webViewBounds use the same band width, so the strip
 * left free around the web view is the strip that resizes the window.
 */
#include "ui/window_geometry.h"

#include <algorithm>

namespace WindowGeometry {

Rect startPlacement(const Rect& workArea) {
    const int width = std::min(kStartWidth, workArea.width());
    const int height = std::min(kStartHeight, workArea.height());
    // A work area of 1920 x 1040 at the origin gives left 320 and top 120, so the window is {320,
    // 120, 1600, 920}.
    const int left = workArea.left + (workArea.width() - width) / 2;
    const int top = workArea.top + (workArea.height() - height) / 2;
    return {left, top, left + width, top + height};
}

HitZone hitTest(const Rect& window, Point point, bool maximized) {
    if (maximized) return HitZone::Client;
    const bool left = point.x < window.left + kResizeBand;
    // The right edge is exclusive: with right = 1100 the band covers x from 1094 to 1099.
    const bool right = point.x >= window.right - kResizeBand;
    const bool top = point.y < window.top + kResizeBand;
    const bool bottom = point.y >= window.bottom - kResizeBand;
    // Corners are tested before edges, since a corner point also lies in two edge bands and would
    // otherwise resize in one direction only.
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

Rect webViewBounds(const Rect& client, bool maximized) {
    if (maximized) return client;
    // A client area of 1280 x 800 becomes {6, 6, 1274, 794}.
    return {client.left + kResizeBand, client.top + kResizeBand, client.right - kResizeBand,
            client.bottom - kResizeBand};
}

MinMaxInfo minMaxInfo(const std::optional<MonitorInfo>& nearestMonitor) {
    MinMaxInfo info;
    if (nearestMonitor) {
        const Rect& work = nearestMonitor->workArea;
        const Rect& monitor = nearestMonitor->monitor;
        // On a monitor starting at x = 1920 with a 40-pixel bar on top, the work area's origin
        // (1920, 40) becomes position (0, 40).
        info.maxPosition = Point{work.left - monitor.left, work.top - monitor.top};
        info.maxSize = Size{work.width(), work.height()};
    }
    return info;
}

}  // namespace WindowGeometry
