/*
 * Prints an error as UTF-8 and flushes it before the caller goes on.
 */
#include "ui/stream_message_box.h"

#include <ostream>

void StreamMessageBox::showError(const WideString& caption, const WideString& text) {
    out_ << wideToUtf8(caption) << ": " << wideToUtf8(text) << '\n';
    out_.flush();
}
