#include "ui/event_queue.h"

#include <utility>

void EventQueue::post(UiEvent event) { push(std::move(event)); }

void EventQueue::postCommand(WideString command) { push(PageCommandText{std::move(command)}); }

void EventQueue::postInputEnded() { push(InputEnded{}); }

void EventQueue::push(HostItem item) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.push_back(std::move(item));
    }
    // Notified after the lock is released, so the woken thread does not have to wait for it.
    ready_.notify_one();
}

HostItem EventQueue::next() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return !items_.empty(); });
    HostItem item = std::move(items_.front());
    items_.pop_front();
    return item;
}

std::optional<HostItem> EventQueue::waitNext(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate handles spurious wakeups and items queued before the wait began.
    if (!ready_.wait_for(lock, timeout, [this] { return !items_.empty(); })) return std::nullopt;
    HostItem item = std::move(items_.front());
    items_.pop_front();
    return item;
}
