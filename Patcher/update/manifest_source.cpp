#include "update/manifest_source.h"

#include <utility>

#include "net/http_session.h"
#include "net/manifest_fetch.h"
#include "update/download/failure_text.h"

namespace {

ManifestFailure::Cause causeOf(ManifestFetch fetched) {
    switch (fetched) {
    case ManifestFetch::ServerError: return ManifestFailure::Cause::ServerError;
    case ManifestFetch::TooLarge: return ManifestFailure::Cause::TooLarge;
    case ManifestFetch::Unsigned: return ManifestFailure::Cause::Unsigned;
    case ManifestFetch::Received:
    case ManifestFetch::Unreachable: break;
    }
    return ManifestFailure::Cause::Unreachable;
}

}  // namespace

ManifestReceipt receiveManifest(HttpSession& session, const std::string& baseUrl, std::string_view releaseKey,
                                std::uint64_t maxBytes) {
    if (const ConnectFailure failure = session.connect(baseUrl); failure != ConnectFailure::None)
        return ManifestFailure{
            .cause = ManifestFailure::Cause::NoConnection, .status = 0, .connectText = failureText(failure, baseUrl)};
    ReceivedManifest received;
    int status = 0;
    const ManifestFetch fetched = fetchManifestText(session, received.text, maxBytes, releaseKey, &status);
    if (fetched != ManifestFetch::Received)
        return ManifestFailure{.cause = causeOf(fetched), .status = status, .connectText = {}};
    std::string parseError;
    if (!parseManifest(received.text, received.manifest, parseError))
        return ManifestFailure{.cause = ManifestFailure::Cause::Unparsable, .status = 0, .connectText = {}};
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
    case ManifestFailure::Cause::Unreachable: break;
    }
    return std::string(kManifestUnreachable);
}
