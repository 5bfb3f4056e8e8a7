#pragma once
// The page's window commands and the launcher's own actions for the Windows
// main window: the platform's move loop, minimise, maximise or restore, close,
// the end of the launcher, and the worker starts on the window's channel.

#include <windows.h>

#include <functional>

#include "core/patcher_context.h"
#include "core/ui_channel.h"
#include "ui/message_box_win32.h"
#include "ui/page_commands.h"

class Win32CommandHost final : public PageCommandHost {
public:
    Win32CommandHost(HWND window, UiChannel& channel, const PatcherContext& context)
        : window_(window), channel_(channel), context_(context) {}

    void windowDrag() override;
    void windowMinimize() override;
    void windowMaximize() override;
    void windowClose() override;
    void quit() override;
    void launchClient() override;
    void startNewsFetch() override;
    void openLink(std::u16string_view address) override;
    void openInstallFolder() override;
    void postStatus(std::string_view text) override;

private:
    HWND window_;
    UiChannel& channel_;  // lives until the process ends
    const PatcherContext& context_;
    Win32ErrorMessageBox messageBox_;
};
