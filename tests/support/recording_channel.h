/*
 * Appends posted events under a lock and hands out copies, so a test can look at the record while
 * other threads still post. The typed readers build on ofKind, which in turn filters a copy from
 * events.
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

    std::vector<UiEvent> ofKind(UiEvent::Kind kind) const {
        std::vector<UiEvent> out;
        // Moving out of the elements is fine because events() returned a copy; the record itself
        // stays intact, and the lock is not held while filtering.
        for (UiEvent& e : events())
            if (e.kind() == kind) out.push_back(std::move(e));
        return out;
    }

    std::vector<std::string> statusLines() const {
        std::vector<std::string> out;
        // The payload pointer is used without a check, relying on a Status event carrying a
        // StatusText.
        for (const UiEvent& e : ofKind(UiEvent::Kind::Status)) out.push_back(e.get<StatusText>()->text);
        return out;
    }

    std::vector<ProgressRecord> progress() const {
        std::vector<ProgressRecord> out;
        for (const UiEvent& e : ofKind(UiEvent::Kind::Progress)) out.push_back(e.get<ProgressUpdate>()->record);
        return out;
    }

    // Lets a test drop what was posted so far and check only what follows.
    void clear() {
        std::lock_guard<std::mutex> guard(lock_);
        events_.clear();
    }

private:
    // Mutable so that the const readers can lock it.
    mutable std::mutex lock_;
    std::vector<UiEvent> events_;
};
