#pragma once
// The time a download step still needs, from a smoothed rate. Bytes have to
// flow for a warm-up first (the wait for the first byte and what a step counts
// at once, such as resumed parts, are left out); the rate then starts as the
// average over the warm-up and follows the samples as an exponential moving
// average, so one slow second does not make the estimate jump. Not
// thread-safe: its owner locks.

#include <cstdint>

class TimeLeftEstimate {
public:
    // Time bytes must have flowed before there is an estimate.
    static constexpr std::int64_t kWarmUpNs = 2'000'000'000;
    // Samples closer than this to the last one are not taken.
    static constexpr std::int64_t kSampleNs = 500'000'000;
    // Time constant of the moving average.
    static constexpr double kSmoothingNs = 5'000'000'000.0;

    // A new step beginning at `nowNs`.
    void start(std::int64_t nowNs);

    // The bytes the step has done at `nowNs` (they may go back after a failed
    // attempt).
    void sample(std::int64_t nowNs, std::uint64_t bytesDone);

    // Whole seconds, rounded up, for `bytesLeft` at the smoothed rate; -1
    // while unknown (warm-up, rate 0, or nothing left).
    std::int64_t secondsLeft(std::uint64_t bytesLeft) const;

private:
    std::int64_t lastNs_ = 0;
    std::int64_t dataStartNs_ = -1;  // the first sample with bytes; -1 before it
    std::uint64_t dataStartBytes_ = 0;
    std::uint64_t lastBytes_ = 0;
    double rate_ = 0;  // bytes per second, 0 until the warm-up has passed
    bool warm_ = false;
};
