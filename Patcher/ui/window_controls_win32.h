#pragma once
// The page's window commands for the Windows main window: the platform's move
// loop, minimise, maximise or restore, close, and the end of the launcher.

#include <windows.h>

#include "ui/window_controls.h"

class Win32WindowControls final : public WindowControls {
public:
    explicit Win32WindowControls(HWND window) : window_(window) {}

    void drag() override;
    void minimize() override;
    void maximize() override;
    void close() override;
    void quit() override;

private:
    HWND window_;
};
