#include "update/steps/progress_tracker.h"

#include <algorithm>

ProgressTracker::ProgressTracker(UiChannel& events, StepClock& clock) : events_(events), clock_(clock) {}

void ProgressTracker::start(std::uint64_t byteTotal, std::uint32_t itemCount) {
    std::lock_guard<std::mutex> guard(lock_);
    byteTotal_ = byteTotal;
    itemCount_ = itemCount;
    startNs_ = clock_.nowNs();
    lastPostNs_ = startNs_;
    timeLeft_.start(startNs_);
    bytesDone_.store(0);
    itemsDone_.store(0);
    currentItem_.clear();
}

void ProgressTracker::setCurrentItem(std::string_view name) {
    std::lock_guard<std::mutex> guard(lock_);
    currentItem_.assign(name);
}

void ProgressTracker::addToTotal(std::uint64_t n) {
    std::lock_guard<std::mutex> guard(lock_);
    byteTotal_ += n;
}

void ProgressTracker::addBytes(std::uint64_t n) {
    bytesDone_.fetch_add(n);
    post(false);
}

void ProgressTracker::takeBack(std::uint64_t n) { bytesDone_.fetch_sub(n); }

std::uint32_t ProgressTracker::itemDone() {
    std::lock_guard<std::mutex> guard(lock_);
    const auto done = static_cast<std::uint32_t>(itemsDone_.fetch_add(1) + 1);
    postLocked(done == itemCount_);
    return done;
}

std::uint32_t ProgressTracker::itemDone(std::string_view name, std::uint32_t every) {
    // Counted under the lock, so no other item is counted between this count
    // and its record.
    std::lock_guard<std::mutex> guard(lock_);
    const auto done = static_cast<std::uint32_t>(itemsDone_.fetch_add(1) + 1);
    const bool marked = (every != 0 && done % every == 0) || done == itemCount_;
    if (marked) currentItem_.assign(name);
    postLocked(marked);
    return done;
}

void ProgressTracker::post(bool forced) {
    std::lock_guard<std::mutex> guard(lock_);
    postLocked(forced);
}

void ProgressTracker::postLocked(bool forced) {
    const std::int64_t now = clock_.nowNs();
    if (!forced && now - lastPostNs_ < kPostIntervalNs) return;
    lastPostNs_ = now;
    ProgressRecord record;
    record.currentFile = currentItem_;
    const double elapsed = static_cast<double>(now - startNs_) / 1'000'000'000.0;
    const std::uint64_t b = bytesDone_.load();
    record.percent = byteTotal_ == 0 ? 100 : static_cast<std::int32_t>(std::min(b, byteTotal_) * 100 / byteTotal_);
    record.speed = elapsed > 0.1 ? static_cast<std::uint64_t>(static_cast<double>(b) / elapsed) : 0;
    timeLeft_.sample(now, b);
    record.secondsLeft = timeLeft_.secondsLeft(byteTotal_ > b ? byteTotal_ - b : 0);
    record.downloadedBytes = b;
    record.totalBytes = byteTotal_;
    record.fileCount = static_cast<std::int32_t>(itemCount_);
    record.fileIndex = static_cast<std::int32_t>(static_cast<std::uint32_t>(itemsDone_.load()));
    PostProgress(events_, record);
}
