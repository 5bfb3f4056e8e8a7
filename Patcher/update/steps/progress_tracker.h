#pragma once
// Counts the bytes and items of one download step and posts progress records,
// at most one per 100 ms from byte updates and one at once per item done.
// Every member may be called from any worker thread.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "core/ui_channel.h"
#include "update/steps/step_clock.h"
#include "update/steps/time_left.h"

class ProgressTracker {
public:
    static constexpr std::int64_t kPostIntervalNs = 100'000'000;

    explicit ProgressTracker(UiChannel& events, StepClock& clock = systemStepClock());

    // A new step: counts back to zero, current item empty, times to now.
    void start(std::uint64_t byteTotal, std::uint32_t itemCount);
    void setCurrentItem(std::string_view name);
    // More bytes to come than announced (a cheaper form that failed, fetched
    // again whole); posts nothing.
    void addToTotal(std::uint64_t n);
    void addBytes(std::uint64_t n);
    // Removes the bytes of a failed attempt; posts nothing.
    void takeBack(std::uint64_t n);
    // Counts one item as completed, posts at once, and returns the new count.
    std::uint32_t itemDone();
    // The same for steps that report every `every` items: the record of each
    // multiple of `every` and of the last item goes at once, carries exactly
    // that count and `name` as the current item; other counts post as byte
    // updates do. Every item of such a step must be counted here.
    std::uint32_t itemDone(std::string_view name, std::uint32_t every);
    void post(bool forced);

    std::uint64_t bytesDone() const { return bytesDone_.load(); }

private:
    void postLocked(bool forced);

    UiChannel& events_;
    StepClock& clock_;
    std::uint64_t byteTotal_ = 0;
    std::uint32_t itemCount_ = 0;
    std::int64_t startNs_ = 0;
    std::int64_t lastPostNs_ = 0;
    std::atomic<std::uint64_t> bytesDone_{0};
    std::atomic<std::uint64_t> itemsDone_{0};
    // Also held while a record is posted (a queue push), so records leave in
    // the order they were computed: the page never sees an older count after
    // a newer one, and the last record is the final state.
    std::mutex lock_;
    std::string currentItem_;
    TimeLeftEstimate timeLeft_;
};
