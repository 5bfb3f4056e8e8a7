#include "net/rate_limit.h"

#include <algorithm>
#include <thread>

namespace {

class SystemRateClock final : public RateClock {
public:
    std::chrono::nanoseconds now() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
    }
    void sleepFor(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
};

// Far above any link; keeps the nanosecond arithmetic of take() within 64 bits.
constexpr std::uint64_t kFastest = 10'000'000'000ULL;

}  // namespace

RateClock& systemRateClock() {
    static SystemRateClock clock;
    return clock;
}

RateLimit::RateLimit(std::uint64_t bytesPerSecond, RateClock& clock)
    : bytesPerSecond_(std::clamp<std::uint64_t>(bytesPerSecond, 1, kFastest)),
      clock_(clock) {}

std::chrono::nanoseconds RateLimit::take(std::uint64_t bytes) {
    using std::chrono::nanoseconds;
    std::lock_guard<std::mutex> guard(lock_);
    // Whole seconds and the rest apart, so that no product overflows; the
    // fraction of a nanosecond left over is carried to the next read, so that
    // many small reads cost exactly what one large read would.
    const std::uint64_t seconds = bytes / bytesPerSecond_;
    const std::uint64_t scaled = bytes % bytesPerSecond_ * 1'000'000'000ULL + carry_;
    carry_ = scaled % bytesPerSecond_;
    const nanoseconds cost =
        std::chrono::seconds(seconds) + nanoseconds(static_cast<std::int64_t>(scaled / bytesPerSecond_));

    const nanoseconds now = clock_.now();
    // A schedule that has fallen behind the clock catches up, keeping only a
    // short burst of credit: a quiet spell never buys a long full-speed run.
    const nanoseconds earliest = now - std::chrono::duration_cast<nanoseconds>(kBurst);
    if (!started_ || due_ < earliest) due_ = earliest;
    started_ = true;
    due_ += cost;
    return due_ > now ? due_ - now : nanoseconds(0);
}

bool RateLimit::pace(std::uint64_t bytes, const std::stop_token& stop, std::chrono::nanoseconds& waited) {
    std::chrono::nanoseconds wait = take(bytes);
    while (wait.count() > 0) {
        if (stop.stop_requested()) return false;
        const std::chrono::nanoseconds slice = std::min<std::chrono::nanoseconds>(wait, kWaitSlice);
        clock_.sleepFor(slice);
        waited += slice;
        wait -= slice;
    }
    return !stop.stop_requested();
}

std::size_t RateLimit::chunkLimit() const {
    constexpr std::uint64_t kSmallest = 1024;
    return static_cast<std::size_t>(std::max(bytesPerSecond_ / 10, kSmallest));
}
