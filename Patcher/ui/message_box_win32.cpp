/*
 * Shows an error in a system message box, copying both strings into wide strings first, and
 * returns once it is closed.
 */
#include "ui/message_box_win32.h"

#include <windows.h>

#include <string>

void Win32ErrorMessageBox::showError(const WideString& caption, const WideString& text) {
    const std::wstring wideCaption(caption.begin(), caption.end());
    const std::wstring wideText(text.begin(), text.end());
    MessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(), MB_ICONERROR | MB_OK);
}
