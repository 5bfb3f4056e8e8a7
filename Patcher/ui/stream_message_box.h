#pragma once
// The headless host's message box: one line "caption: text" on a stream
// (stderr in patcher-cli).

#include <iosfwd>

#include "ui/error_message_box.h"

class StreamMessageBox final : public ErrorMessageBox {
public:
    explicit StreamMessageBox(std::ostream& out) : out_(out) {}
    void showError(const WideString& caption, const WideString& text) override;

private:
    std::ostream& out_;
};
