/*
 * Carries out the page's commands, either as Win32 calls on the window or by forwarding to free
 * functions with the stored context and channel.
 */
#include "ui/window_commands_win32.h"

#include "settings/link_opener.h"
#include "settings/settings_commands.h"
#include "ui/launcher_actions.h"

void Win32CommandHost::windowDrag() {
    // The platform's own move loop follows the mouse while the button is held,
    // as if the caption had been pressed.
    ReleaseCapture();
    // Sent rather than posted, so this returns only after the move loop has ended.
    SendMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
}

void Win32CommandHost::windowMinimize() { ShowWindow(window_, SW_MINIMIZE); }

void Win32CommandHost::windowMaximize() { ShowWindow(window_, IsZoomed(window_) ? SW_RESTORE : SW_MAXIMIZE); }

// Posted, so the calling command can return before WM_CLOSE is handled.
void Win32CommandHost::windowClose() { PostMessageW(window_, WM_CLOSE, 0, 0); }

void Win32CommandHost::quit() { PostQuitMessage(0); }

// The :: reaches the free function, which this member's name hides.
void Win32CommandHost::launchClient() { ::launchClient(context_.installDir, messageBox_); }

void Win32CommandHost::startNewsFetch() { ::startNewsFetch(channel_, context_); }

void Win32CommandHost::openLink(std::u16string_view address) { ::openLink(address, desktopLinkOpener()); }
void Win32CommandHost::openInstallFolder() { ::openFolder(context_.installDir, desktopLinkOpener()); }

void Win32CommandHost::postStatus(std::string_view text) { PostStatus(channel_, text); }
