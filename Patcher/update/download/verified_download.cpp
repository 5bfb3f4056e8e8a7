#include "update/download/verified_download.h"

#include <chrono>
#include <cstdint>

#include "core/ui_channel.h"
#include "update/download/part_file_download.h"
#include "update/steps/progress_tracker.h"

RetryNotice retryLine(UiChannel& events, std::string name) {
    return [&events, name = std::move(name)](int attempt, int attempts) {
        PostStatus(events,
                   "nouvelle tentative " + std::to_string(attempt) + "/" + std::to_string(attempts) + ": " + name);
    };
}

bool fetchVerified(const HttpSession& session, std::string_view requestPath, const std::filesystem::path& destination,
                   std::string_view expected, std::uint64_t expectedSize, ProgressTracker& tracker, StepClock& clock,
                   TransferFailure& failure, const RetryNotice& onRetry) {
    constexpr int kAttempts = 3;
    const PartFileDownload download(session);
    bool wholeAgainGiven = false;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        std::uint64_t attemptBytes = 0;
        const PartFileDownload::Outcome outcome = download.downloadVerifiedToFile(
            requestPath, destination, expected,
            [&](std::uint64_t n) {
                attemptBytes += n;
                tracker.addBytes(n);
            },
            expectedSize);
        if (outcome.result == PartFileDownload::Result::Placed) return true;
        tracker.takeBack(attemptBytes);
        failure = outcome.failure;
        if (session.stopRequested()) return false;  // no new attempt once the run is being stopped
        if (outcome.result == PartFileDownload::Result::WrongDigest && outcome.resumedFrom > 0 && !wholeAgainGiven) {
            // The kept bytes may be what was wrong: the part is gone, the whole file comes now.
            wholeAgainGiven = true;
            --attempt;
            continue;
        }
        if (attempt < kAttempts) {
            clock.pause(std::chrono::milliseconds(400 * attempt));
            if (onRetry) onRetry(attempt + 1, kAttempts);
        }
    }
    return false;
}
