#pragma once
// A cap on the rate of all the body bytes of a session, whatever the number of
// transfers: every read takes its bytes from one shared schedule and its
// reader then waits until the schedule says they may have arrived, so the
// waits of concurrent readers add up and their sum keeps to the rate.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>

// Time as the cap sees it; tests give one that moves only when told to.
class RateClock {
public:
    virtual ~RateClock() = default;
    virtual std::chrono::nanoseconds now() = 0;  // monotonic
    virtual void sleepFor(std::chrono::nanoseconds duration) = 0;
};

// steady_clock and a real sleep.
RateClock& systemRateClock();

class RateLimit {
public:
    // What may pass at once after a quiet spell, as a share of a second.
    static constexpr std::chrono::milliseconds kBurst{100};
    // The longest single sleep, so that a stop is seen while waiting.
    static constexpr std::chrono::milliseconds kWaitSlice{100};

    // `bytesPerSecond` above 0.
    explicit RateLimit(std::uint64_t bytesPerSecond, RateClock& clock = systemRateClock());

    // Books `bytes` and answers how long their reader must wait before reading on.
    std::chrono::nanoseconds take(std::uint64_t bytes);

    // take() and the wait, in slices, adding the time slept to `waited`;
    // false as soon as `stop` is requested.
    bool pace(std::uint64_t bytes, const std::stop_token& stop, std::chrono::nanoseconds& waited);

    // The largest read worth asking for at once: about a tenth of a second of
    // the rate, so that a low cap still moves the progress smoothly.
    std::size_t chunkLimit() const;

    std::uint64_t bytesPerSecond() const { return bytesPerSecond_; }

private:
    const std::uint64_t bytesPerSecond_;
    RateClock& clock_;
    std::mutex lock_;
    bool started_ = false;
    // When the bytes booked so far have all been allowed to arrive.
    std::chrono::nanoseconds due_{0};
    std::uint64_t carry_ = 0;  // below one nanosecond, in units of 1/bytesPerSecond_
};
