#pragma once
// Time as the download steps see it: a monotonic clock for the progress
// records and the pauses between download attempts. Tests give their own.

#include <chrono>
#include <cstdint>

class StepClock {
public:
    virtual ~StepClock() = default;
    // Monotonic time in nanoseconds.
    virtual std::int64_t nowNs() = 0;
    // Blocks the calling thread for about `duration`.
    virtual void pause(std::chrono::milliseconds duration) = 0;
};

// steady_clock and a real sleep.
StepClock& systemStepClock();
