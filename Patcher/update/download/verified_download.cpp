#include "update/download/verified_download.h"

#include <chrono>
#include <cstdint>

#include "core/ui_channel.h"
#include "update/download/part_file_download.h"
#include "update/download/server_list.h"
#include "update/steps/progress_tracker.h"

RetryNotice retryLine(UiChannel& events, std::string name) {
    return [&events, name = std::move(name)](int attempt, int attempts) {
        PostStatus(events,
                   "nouvelle tentative " + std::to_string(attempt) + "/" + std::to_string(attempts) + ": " + name);
    };
}

namespace {

// A failure another server may not have.
bool isServersFault(const TransferFailure& failure) {
    switch (failure.cause) {
    case TransferFailure::Cause::Interrupted:
    case TransferFailure::Cause::Silent:
    case TransferFailure::Cause::Status:
    case TransferFailure::Cause::WrongContent:
    case TransferFailure::Cause::CertificateRefused: return true;
    case TransferFailure::Cause::None:
    case TransferFailure::Cause::Stopped:
    case TransferFailure::Cause::DiskFull:
    case TransferFailure::Cause::NotWritable:
    case TransferFailure::Cause::WriteRefused:
    case TransferFailure::Cause::FileInUse: break;
    }
    return false;
}

}  // namespace

bool fetchVerified(const HttpSession& session, std::string_view requestPath, const std::filesystem::path& destination,
                   std::string_view expected, std::uint64_t expectedSize, ProgressTracker& tracker, StepClock& clock,
                   TransferFailure& failure, const RetryNotice& onRetry) {
    return fetchVerified(ServerList(session), requestPath, destination, expected, expectedSize, tracker, clock, failure,
                         onRetry);
}

bool fetchVerified(const ServerList& servers, std::string_view requestPath, const std::filesystem::path& destination,
                   std::string_view expected, std::uint64_t expectedSize, ProgressTracker& tracker, StepClock& clock,
                   TransferFailure& failure, const RetryNotice& onRetry, bool missingIsFinal) {
    constexpr int kAttempts = 3;
    bool wholeAgainGiven = false;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        std::size_t server = 0;
        bool everyServerMissing = true;
        while (server < servers.size()) {
            const PartFileDownload download(servers.session(server));
            std::uint64_t attemptBytes = 0;
            const PartFileDownload::Outcome outcome = download.downloadVerifiedToFile(
                requestPath, destination, expected,
                [&](std::uint64_t n) {
                    attemptBytes += n;
                    tracker.addBytes(n);
                },
                expectedSize);
            if (outcome.result == PartFileDownload::Result::Placed) {
                servers.served(server, requestPath);
                return true;
            }
            tracker.takeBack(attemptBytes);
            failure = outcome.failure;
            // No new attempt once the run is being stopped.
            if (servers.session(server).stopRequested()) return false;
            if (outcome.result == PartFileDownload::Result::WrongDigest && outcome.resumedFrom > 0 &&
                !wholeAgainGiven) {
                // The kept bytes may be what was wrong: the part is gone, the whole file comes now.
                wholeAgainGiven = true;
                continue;
            }
            if (!(failure.cause == TransferFailure::Cause::Status && failure.status == 404)) everyServerMissing = false;
            if (!isServersFault(failure)) break;
            if (server + 1 < servers.size()) servers.passedOn(server, requestPath);
            ++server;
        }
        if (missingIsFinal && everyServerMissing) return false;
        if (attempt < kAttempts) {
            clock.pause(std::chrono::milliseconds(400 * attempt));
            if (onRetry) onRetry(attempt + 1, kAttempts);
        }
    }
    return false;
}
