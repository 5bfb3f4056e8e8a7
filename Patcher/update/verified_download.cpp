/*
 * Downloads one file with retries and turns the cause of a failed transfer into a French status
 * text. The loop counts the bytes of the running attempt, so that they can be taken out of the
 * shared progress tracker when the attempt fails. The session does the transfer and the digest
 * check; this code decides whether, when and how often to ask again. Callers pair it with a retry
 * notice and read the failure only after a false return.
 */
#include "update/verified_download.h"

#include <chrono>
#include <cstdint>
#include <exception>

#include "core/text.h"
#include "core/ui_channel.h"
#include "update/progress_tracker.h"

namespace {

std::string folderText(const std::filesystem::path& folder) {
    try {
        // The conversion can throw for a path the narrow encoding cannot hold; the fixed wording
        // keeps the failure line from failing itself.
        return pathToNarrow(folder);
    } catch (const std::exception&) {
        return "le dossier du jeu";
    }
}

}  // namespace

std::string failureText(const TransferFailure& failure) {
    using Cause = TransferFailure::Cause;
    switch (failure.cause) {
    // These causes have no wording of their own and share the text after the switch, as would a
    // cause added without a case.
    case Cause::None:
    case Cause::Interrupted:
    case Cause::Stopped: break;
    case Cause::Silent: return "le serveur ne repond plus";
    case Cause::Status: {
        const std::string code = "(" + std::to_string(failure.status) + ")";
        if (failure.status == 404) return "absent du serveur " + code;
        if (failure.status >= 500 && failure.status <= 599) return "erreur du serveur " + code;
        return "refuse par le serveur " + code;
    }
    case Cause::DiskFull: return "espace disque insuffisant";
    case Cause::NotWritable: return "ecriture impossible dans " + folderText(failure.folder);
    case Cause::WrongContent: return std::string(kWrongContent);
    }
    return std::string(kTransferInterrupted);
}

RetryNotice retryLine(UiChannel& events, std::string name) {
    // The channel is held by reference and must outlive the notice; the name is owned by it.
    return [&events, name = std::move(name)](int attempt, int attempts) {
        PostStatus(events, "nouvelle tentative " + std::to_string(attempt) + "/" + std::to_string(attempts) + ": " +
                               name);
    };
}

bool fetchVerified(const HttpSession& session, std::string_view requestPath,
                   const std::filesystem::path& destination, std::string_view expected,
                   std::uint64_t expectedSize, ProgressTracker& tracker, StepClock& clock,
                   TransferFailure& failure, const RetryNotice& onRetry) {
    constexpr int kAttempts = 3;
    bool wholeAgainGiven = false;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        std::uint64_t attemptBytes = 0;
        const HttpSession::DownloadOutcome outcome = session.downloadVerifiedToFile(
            requestPath, destination, expected, [&](std::uint64_t n) {
                attemptBytes += n;
                tracker.addBytes(n);
            },
            expectedSize);
        if (outcome.result == HttpSession::VerifiedDownload::Placed) return true;
        tracker.takeBack(attemptBytes);
        failure = outcome.failure;
        if (session.stopRequested()) return false;   // no new attempt once the run is being stopped
        // With attempt 2 resumed and wrong, the decrement and the loop's increment give attempt 2
        // again, without pause or notice. The flag allows this once, so at most four downloads
        // run.
        if (outcome.result == HttpSession::VerifiedDownload::WrongDigest && outcome.resumedFrom > 0 &&
            !wholeAgainGiven) {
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
