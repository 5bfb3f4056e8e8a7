#pragma once
// The pixels per inch a window or monitor is drawn at, for sizing in
// WindowGeometry::scaledForDpi. The per-monitor functions are looked up at run
// time: GetDpiForWindow and GetSystemMetricsForDpi (user32, Windows 10 1607 on)
// and GetDpiForMonitor (shcore, from the system folder only, Windows 8.1 on);
// older systems get the system DPI, the one all their windows share.

#include <windows.h>

// The window's DPI; its monitor's, or the system's, where it cannot be asked.
unsigned windowDpi(HWND window);

// The effective DPI of the monitor, or the system's.
unsigned monitorDpi(HMONITOR monitor);

// GetSystemMetrics(index) for a window at `dpi`.
int systemMetricForDpi(int index, unsigned dpi);
