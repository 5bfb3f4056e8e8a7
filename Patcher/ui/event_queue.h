#pragma once
// The headless host's UI thread queue: workers post events, the stdin reader
// posts page commands and the end of its input, and the host's UI thread takes
// them out one by one, in the order each thread posted them.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>

#include "core/text.h"
#include "core/ui_channel.h"

struct PageCommandText {
    WideString text;
};
struct InputEnded {};

using HostItem = std::variant<UiEvent, PageCommandText, InputEnded>;

class EventQueue final : public UiChannel {
public:
    void post(UiEvent event) override;
    void postCommand(WideString command);
    void postInputEnded();

    // The next item, waiting for as long as it takes.
    HostItem next();
    // The next item, waiting at most `timeout` for one; nullopt when none came.
    std::optional<HostItem> waitNext(std::chrono::milliseconds timeout);

private:
    void push(HostItem item);

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<HostItem> items_;
};
