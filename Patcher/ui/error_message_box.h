#pragma once
// Error message boxes of the host (no owner window, error icon, one OK button):
// a dialog on the desktop, a line on stderr in patcher-cli. Returns when closed.

#include <string_view>

#include "core/text.h"

class ErrorMessageBox {
public:
    virtual ~ErrorMessageBox() = default;
    virtual void showError(const WideString& caption, const WideString& text) = 0;
};

// Shows `text` with the window title as caption.
void showLauncherError(ErrorMessageBox& messageBox, std::string_view text);
