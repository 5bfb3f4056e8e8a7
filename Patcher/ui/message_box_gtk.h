#pragma once
// Error message boxes as GTK dialogs: no owner window, error icon, one OK button.

#include "ui/error_message_box.h"

class GtkErrorMessageBox final : public ErrorMessageBox {
public:
    void showError(const WideString& caption, const WideString& text) override;
};
