#pragma once
// A RateClock that moves only when someone sleeps on it (by the time slept),
// noting every sleep. Any thread.

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "net/rate_limit.h"

class SteppedRateClock final : public RateClock {
public:
    std::chrono::nanoseconds now() override {
        std::lock_guard<std::mutex> guard(lock_);
        return now_;
    }
    void sleepFor(std::chrono::nanoseconds duration) override {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> guard(lock_);
            sleeps_.push_back(duration);
            now_ += duration;
            hook = onSleep;
        }
        if (hook) hook();
    }
    void advance(std::chrono::nanoseconds duration) {
        std::lock_guard<std::mutex> guard(lock_);
        now_ += duration;
    }
    std::vector<std::chrono::nanoseconds> sleeps() const {
        std::lock_guard<std::mutex> guard(lock_);
        return sleeps_;
    }
    std::chrono::nanoseconds slept() const {
        std::chrono::nanoseconds sum{0};
        for (std::chrono::nanoseconds s : sleeps()) sum += s;
        return sum;
    }

    // Runs in the sleeping thread after each sleep (set before use).
    std::function<void()> onSleep;

    static constexpr std::chrono::nanoseconds kStart = std::chrono::seconds(1000);

private:
    mutable std::mutex lock_;
    std::chrono::nanoseconds now_ = kStart;
    std::vector<std::chrono::nanoseconds> sleeps_;
};
