/*
 * Shows an error in a modal GTK dialog and returns once the user has answered it.
 */
#include "ui/message_box_gtk.h"

#include <gtk/gtk.h>

#include <string>

void GtkErrorMessageBox::showError(const WideString& caption, const WideString& text) {
    const std::string message = wideToUtf8(text);
    // Passing the text through "%s" keeps percent signs in it literal.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), wideToUtf8(caption).c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}
