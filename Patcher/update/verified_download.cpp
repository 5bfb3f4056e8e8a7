#include "update/verified_download.h"

#include <chrono>
#include <cstdint>

#include "net/http_session.h"
#include "update/progress_tracker.h"

bool fetchVerified(const HttpSession& session, std::string_view requestPath,
                   const std::filesystem::path& destination, std::string_view expected,
                   std::uint64_t expectedSize, ProgressTracker& tracker, StepClock& clock, std::string& error) {
    constexpr int kAttempts = 3;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        std::uint64_t attemptBytes = 0;
        const HttpSession::VerifiedDownload outcome = session.downloadVerifiedToFile(
            requestPath, destination, expected, [&](std::uint64_t n) {
                attemptBytes += n;
                tracker.addBytes(n);
            },
            expectedSize);
        if (outcome == HttpSession::VerifiedDownload::Placed) return true;
        tracker.takeBack(attemptBytes);
        if (session.stopRequested()) return false;   // no new attempt once the run is being stopped
        error = outcome == HttpSession::VerifiedDownload::WrongDigest ? kWrongContent : kTransferInterrupted;
        if (attempt < kAttempts) clock.pause(std::chrono::milliseconds(400 * attempt));
    }
    return false;
}
