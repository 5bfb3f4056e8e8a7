#pragma once
// The low-speed rule of a transfer, for a backend whose platform has none: a
// transfer that receives fewer than `bytes` within one window of `window`
// fails, as a silent one does. Windows follow each other from the start.

#include <chrono>
#include <cstdint>

class LowSpeedRule {
public:
    using Clock = std::chrono::steady_clock;

    LowSpeedRule(std::uint64_t bytes, std::chrono::milliseconds window) : bytes_(bytes), window_(window) {}

    void start(Clock::time_point now) {
        windowStart_ = now;
        received_ = 0;
    }
    void received(std::uint64_t count) { received_ += count; }

    // True when a window has passed with too few bytes; a window that ended
    // with enough starts the next one.
    bool tooSlow(Clock::time_point now) {
        if (bytes_ == 0 || now - windowStart_ < window_) return false;
        if (received_ < bytes_) return true;
        start(now);
        return false;
    }

private:
    std::uint64_t bytes_;
    std::chrono::milliseconds window_;
    Clock::time_point windowStart_ = Clock::now();
    std::uint64_t received_ = 0;
};
