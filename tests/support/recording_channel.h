/*
 * Collects posted events under a mutex and hands them out as copies, so a test can look at them
 * while other threads go on posting. The typed views all go through ofType, which filters a
 * snapshot from events(). Posting order is kept throughout.
 */
#pragma once
// A UiChannel that keeps every event, for tests that check what a run posted.

#include <mutex>
#include <string>
#include <vector>

#include "core/ui_channel.h"

class RecordingChannel final : public UiChannel {
public:
    void post(UiEvent event) override {
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back(std::move(event));
    }

    std::vector<UiEvent> events() const {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }

    // The payloads of type T, in the order posted.
    template <typename T>
    std::vector<T> ofType() const {
        // Takes no lock here: events() locks for itself, and std::mutex must not be locked twice
        // by one thread.
        std::vector<T> out;
        for (const UiEvent& e : events())
            if (const T* payload = e.get<T>()) out.push_back(*payload);
        return out;
    }

    std::vector<std::string> statusLines() const {
        std::vector<std::string> out;
        for (const StatusText& status : ofType<StatusText>()) out.push_back(status.text);
        return out;
    }

    std::vector<ProgressRecord> progress() const {
        std::vector<ProgressRecord> out;
        for (const ProgressUpdate& update : ofType<ProgressUpdate>()) out.push_back(update.record);
        return out;
    }

    void clear() {
        std::lock_guard<std::mutex> guard(lock_);
        events_.clear();
    }

private:
    mutable std::mutex lock_;
    std::vector<UiEvent> events_;
};
