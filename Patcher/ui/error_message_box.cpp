/*
 * Shows UTF-8 text, widened for the box, under the launcher's window title.
 */
#include "ui/error_message_box.h"

#include "ui/window_title.h"

void showLauncherError(ErrorMessageBox& messageBox, std::string_view text) {
    messageBox.showError(windowTitle(), utf8ToWide(text));
}
