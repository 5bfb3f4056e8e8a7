/*
 * Fetches small metadata texts through the session, outside its rate cap, and folds each
 * transfer's outcome into one ManifestFetch value. The manifest fetch builds on the general one
 * and, when a key is given, then downloads the detached signature and checks it against the text
 * exactly as received. Any result but Received leaves the text empty.
 */
#include "net/manifest_fetch.h"

#include "core/release_signature.h"
#include "net/debug_log.h"
#include "net/http_session.h"

namespace {

// A signature that cannot be fetched whole and one that does not verify both give false; only the
// latter is logged here.
bool signedByPublisher(const HttpSession& session, const std::string& text, std::string_view releaseKey) {
    std::string signature;
    if (session.fetchText(kManifestSignatureRequest, signature, kSignatureMaxBytes, nullptr,
                          HttpSession::Pace::Uncapped) != HttpSession::TextFetch::Received)
        return false;
    if (verifyReleaseSignature(releaseKey, text, signature)) return true;
    appendDebugLog(session.debugLogPath(), "Signature " + std::string(kManifestRequest));
    return false;
}

}  // namespace

ManifestFetch fetchMetadataText(const HttpSession& session, std::string_view path, std::string& text,
                                std::uint64_t maxBytes, int& status) {
    ManifestFetch result = ManifestFetch::Unreachable;
    TransferFailure failure;
    status = 0;
    switch (session.fetchText(path, text, maxBytes, &failure, HttpSession::Pace::Uncapped)) {
    case HttpSession::TextFetch::Received: result = ManifestFetch::Received; break;
    case HttpSession::TextFetch::TooLarge: result = ManifestFetch::TooLarge; break;
    case HttpSession::TextFetch::Failed:
        if (failure.cause == TransferFailure::Cause::CertificateRefused) result = ManifestFetch::CertificateRefused;
        // A 403 stays Unreachable yet still sets `status` to 403; a 503 gives ServerError and 503.
        if (failure.cause != TransferFailure::Cause::Status) break;
        if (failure.status == 404) result = ManifestFetch::Missing;
        if (failure.status >= 500 && failure.status <= 599) result = ManifestFetch::ServerError;
        status = failure.status;
        break;
    case HttpSession::TextFetch::Broken:  // a half text is none: offline play is left
    case HttpSession::TextFetch::TooSlow: break;
    }
    // Broken leaves a partial body, and Failed leaves whatever the caller's string held before.
    if (result != ManifestFetch::Received) text.clear();
    return result;
}

ManifestFetch fetchManifestText(const HttpSession& session, std::string& text, std::uint64_t maxBytes,
                                std::string_view releaseKey, int* status) {
    int answered = 0;
    ManifestFetch result = fetchMetadataText(session, kManifestRequest, text, maxBytes, answered);
    // On Unreachable the caller's `*status` keeps its old value.
    if (status && result != ManifestFetch::Unreachable) *status = answered;
    if (result == ManifestFetch::Received && !releaseKey.empty() && !signedByPublisher(session, text, releaseKey))
        result = ManifestFetch::Unsigned;
    // Needed for Unsigned, whose text arrived whole.
    if (result != ManifestFetch::Received) text.clear();
    return result;
}
