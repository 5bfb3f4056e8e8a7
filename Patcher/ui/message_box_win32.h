#pragma once
// Error message boxes of the Windows host: no owner window, error icon, OK.

#include "ui/error_message_box.h"

class Win32ErrorMessageBox final : public ErrorMessageBox {
public:
    void showError(const WideString& caption, const WideString& text) override;
};
