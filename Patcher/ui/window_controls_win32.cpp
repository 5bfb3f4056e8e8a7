#include "ui/window_controls_win32.h"

void Win32WindowControls::drag() {
    // The platform's own move loop follows the mouse while the button is held,
    // as if the caption had been pressed.
    ReleaseCapture();
    SendMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void Win32WindowControls::minimize() { ShowWindow(window_, SW_MINIMIZE); }

void Win32WindowControls::maximize() { ShowWindow(window_, IsZoomed(window_) ? SW_RESTORE : SW_MAXIMIZE); }

void Win32WindowControls::close() { PostMessageW(window_, WM_CLOSE, 0, 0); }

void Win32WindowControls::quit() { PostQuitMessage(0); }
