#include "update/check/verification_memory.h"

#include <utility>

void VerificationMemory::remember(std::int32_t manifestVersion, const CheckResult& result) {
    Entry entry{manifestVersion, result.problemPaths, result.missing, result.corrupt, result.missingPaths};
    std::lock_guard<std::mutex> guard(lock_);
    entry_ = std::move(entry);
}

std::optional<VerificationMemory::Entry> VerificationMemory::recall(std::int32_t manifestVersion) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (!entry_ || entry_->manifestVersion != manifestVersion) return std::nullopt;
    return entry_;
}

void VerificationMemory::invalidate() {
    std::lock_guard<std::mutex> guard(lock_);
    entry_.reset();
}
