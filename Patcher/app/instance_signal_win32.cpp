/*
 * Looks through the top-level windows for the first launcher's, then sends it a message and waits
 * a limited time for its answer. The search passes its state to the callback through a pointer,
 * and the answer decides the result.
 */
#include "app/instance_signal.h"

#include <windows.h>

#include <cwchar>

#include "ui/main_window_win32.h"

namespace {

struct Search {
    std::uintptr_t tag;
    HWND found = nullptr;
};

BOOL CALLBACK visit(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    wchar_t className[64] = {};
    if (GetClassNameW(window, className, 64) == 0 || std::wcscmp(className, kMainWindowClass) != 0) return TRUE;
    // Launchers of other folders share the window class; the tag tells them apart.
    if (reinterpret_cast<std::uintptr_t>(GetPropW(window, kMainWindowFolderProperty)) != search->tag) return TRUE;
    search->found = window;
    // Stopping early makes EnumWindows return FALSE as well, so the caller tests found and not
    // that result.
    return FALSE;
}

}  // namespace

bool askFirstLauncherToRaise(const std::filesystem::path& installDir, std::chrono::milliseconds patience) {
    Search search{mainWindowFolderTag(installDir)};
    EnumWindows(&visit, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return false;
    // Only the process in the foreground may hand the foreground on: this
    // one, just started by the player.
    DWORD process = 0;
    // Granted before the message is sent, because the window needs the right while it handles it.
    if (GetWindowThreadProcessId(search.found, &process) != 0) AllowSetForegroundWindow(process);
    const UINT message = RegisterWindowMessageW(kMainWindowRaiseMessage);
    if (message == 0) return false;
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(search.found, message, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                             static_cast<UINT>(patience.count()), &result))
        return false;
    // Delivery alone is not enough: the window must have returned kMainWindowRaised.
    return static_cast<LRESULT>(result) == kMainWindowRaised;
}
