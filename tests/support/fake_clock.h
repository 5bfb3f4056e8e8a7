#pragma once
// A StepClock that only moves when told to, and notes every pause asked for.

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "update/steps/step_clock.h"

class FakeClock final : public StepClock {
public:
    std::int64_t nowNs() override { return now_.load(); }
    void pause(std::chrono::milliseconds duration) override {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(lock_);
            pauses_.push_back(duration);
            hook = onPause;
        }
        if (hook) hook();
    }

    // Runs in the pausing thread after each pause is noted (set before use).
    std::function<void()> onPause;

    void advanceMs(std::int64_t ms) { now_ += ms * 1'000'000; }
    std::vector<std::chrono::milliseconds> pauses() const {
        std::lock_guard<std::mutex> guard(lock_);
        return pauses_;
    }

private:
    std::atomic<std::int64_t> now_{1'000'000'000};
    mutable std::mutex lock_;
    std::vector<std::chrono::milliseconds> pauses_;
};
