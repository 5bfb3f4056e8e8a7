#pragma once
// Error message boxes as GTK dialogs: no owner window, error icon, one OK button.

#include "update/game_launch.h"

class GtkErrorMessageBox final : public ErrorMessageBox {
public:
    void showError(const WideString& caption, const WideString& text) override;
};
