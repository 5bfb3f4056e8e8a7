#include "update/steps/time_left.h"

#include <cmath>

void TimeLeftEstimate::start(std::int64_t nowNs) {
    lastNs_ = nowNs;
    dataStartNs_ = -1;
    dataStartBytes_ = 0;
    lastBytes_ = 0;
    rate_ = 0;
    warm_ = false;
}

void TimeLeftEstimate::sample(std::int64_t nowNs, std::uint64_t bytesDone) {
    const std::int64_t interval = nowNs - lastNs_;
    if (interval < kSampleNs) return;
    if (!warm_) {
        if (dataStartNs_ < 0) {
            if (bytesDone > 0) {
                dataStartNs_ = nowNs;
                dataStartBytes_ = bytesDone;
            }
        } else if (nowNs - dataStartNs_ >= kWarmUpNs && bytesDone > dataStartBytes_) {
            rate_ = static_cast<double>(bytesDone - dataStartBytes_) * 1e9 / static_cast<double>(nowNs - dataStartNs_);
            warm_ = true;
        }
    } else {
        const double gained = bytesDone > lastBytes_ ? static_cast<double>(bytesDone - lastBytes_) : 0.0;
        const double recent = gained * 1e9 / static_cast<double>(interval);
        const double weight = 1.0 - std::exp(-static_cast<double>(interval) / kSmoothingNs);
        rate_ += weight * (recent - rate_);
    }
    lastNs_ = nowNs;
    lastBytes_ = bytesDone;
}

std::int64_t TimeLeftEstimate::secondsLeft(std::uint64_t bytesLeft) const {
    if (!warm_ || bytesLeft == 0 || !(rate_ >= 1.0)) return -1;
    const double seconds = std::ceil(static_cast<double>(bytesLeft) / rate_);
    // Past this the figure means nothing to anyone.
    constexpr double kMaxSeconds = 100.0 * 3600.0;
    return seconds > kMaxSeconds ? -1 : static_cast<std::int64_t>(seconds);
}
