#include "update/manifest_source.h"

#include <optional>
#include <utility>

#include "net/http_session.h"
#include "net/manifest_fetch.h"
#include "update/download/failure_text.h"

namespace {

ManifestFailure failureOf(ManifestFetch fetched, int status) {
    using Cause = ManifestFailure::Cause;
    using Detail = ManifestFailure::Detail;
    ManifestFailure failure{
        .cause = Cause::Unreachable, .status = status, .connectText = {}, .detail = Detail::None, .reason = {}};
    switch (fetched) {
    case ManifestFetch::ServerError: failure.cause = Cause::ServerError; break;
    case ManifestFetch::TooLarge: failure.cause = Cause::TooLarge; break;
    case ManifestFetch::Unsigned: failure.cause = Cause::Unsigned; break;
    case ManifestFetch::CertificateRefused: failure.detail = Detail::CertificateRefused; break;
    case ManifestFetch::Missing: failure.detail = Detail::Missing; break;
    case ManifestFetch::Received:
    case ManifestFetch::Unreachable: break;
    }
    return failure;
}

// An unreachable server with what is known of why, in the words a file's
// failure uses.
std::string unreachableText(const ManifestFailure& failure) {
    switch (failure.detail) {
    case ManifestFailure::Detail::CertificateRefused:
        return "Serveur de patch injoignable (" +
               failureText(TransferFailure{TransferFailure::Cause::CertificateRefused, 0, {}}) + ").";
    case ManifestFailure::Detail::Missing:
        return "Serveur de patch en erreur (manifeste " +
               failureText(TransferFailure{TransferFailure::Cause::Status, failure.status, {}}) + ").";
    case ManifestFailure::Detail::None: break;
    }
    return std::string(kManifestUnreachable);
}

ManifestFailure failureOf(const TrustFailure& trust) {
    if (trust.fetch != ManifestFetch::Received) return failureOf(trust.fetch, trust.status);
    return ManifestFailure{.cause = ManifestFailure::Cause::Unverifiable,
                           .status = 0,
                           .connectText = {},
                           .detail = ManifestFailure::Detail::None,
                           .reason = trust.cause};
}

}  // namespace

ManifestReceipt receiveManifest(HttpSession& session, const std::string& baseUrl, std::string_view releaseKey,
                                std::uint64_t maxBytes, const MetadataTrust& trust) {
    if (const ConnectFailure failure = session.connect(baseUrl); failure != ConnectFailure::None)
        return ManifestFailure{.cause = ManifestFailure::Cause::NoConnection,
                               .status = 0,
                               .connectText = failureText(failure, baseUrl),
                               .detail = ManifestFailure::Detail::None,
                               .reason = {}};
    ReceivedManifest received;
    std::optional<TrustedMetadata> metadata;
    int status = 0;
    ManifestFetch fetched = ManifestFetch::Received;
    // A release switched between two requests gives texts that do not match
    // (the timestamp and the manifest, the manifest and its signatures): the
    // whole set is asked for once more before it is refused.
    for (int attempt = 1;; ++attempt) {
        const bool last = attempt == 2 || session.stopRequested();
        metadata.emplace(session, releaseKey, trust);
        if (!releaseKey.empty())
            if (const auto failure = metadata->prepare()) return failureOf(*failure);
        if (metadata->timestamped()) {
            fetched = fetchManifestText(session, received.text, metadata->manifestLimit(maxBytes), {}, &status);
            const auto failure = metadata->checkManifest(received.text, fetched, maxBytes);
            if (!failure) break;
            if (last) return failureOf(*failure);
        } else {
            fetched = fetchManifestText(session, received.text, maxBytes, releaseKey, &status);
            if (fetched != ManifestFetch::Unsigned || last) break;
        }
    }
    if (fetched != ManifestFetch::Received) return failureOf(fetched, status);
    std::string parseError;
    if (!parseManifest(received.text, received.manifest, parseError))
        return ManifestFailure{.cause = ManifestFailure::Cause::Unparsable,
                               .status = 0,
                               .connectText = {},
                               .detail = ManifestFailure::Detail::None,
                               .reason = {}};
    if (!releaseKey.empty()) {
        if (const auto failure = metadata->acceptManifest(received.text, received.manifest.version))
            return failureOf(*failure);
        received.rollbackKey = metadata->rollbackKey();
        received.recordBarsOlder = metadata->recordBarsOlder();
    }
    return received;
}

std::string manifestFailureText(const ManifestFailure& failure) {
    switch (failure.cause) {
    case ManifestFailure::Cause::NoConnection: return failure.connectText;
    case ManifestFailure::Cause::ServerError:
        return "Serveur de patch en erreur (" + std::to_string(failure.status) + ").";
    case ManifestFailure::Cause::TooLarge: return std::string(kManifestTooLarge);
    case ManifestFailure::Cause::Unsigned: return std::string(kManifestUnsigned);
    case ManifestFailure::Cause::Unparsable: return "Manifest de patch invalide.";
    case ManifestFailure::Cause::Unverifiable: return unverifiableText(failure.reason);
    case ManifestFailure::Cause::Unreachable: break;
    }
    return unreachableText(failure);
}
