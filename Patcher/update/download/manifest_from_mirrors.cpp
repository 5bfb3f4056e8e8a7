#include "update/download/manifest_from_mirrors.h"

#include <utility>

#include "net/debug_log.h"
#include "update/record/mirror_memory.h"

bool mirrorsMayStandIn(const ManifestFailure& failure) {
    switch (failure.cause) {
    case ManifestFailure::Cause::Unreachable: return failure.detail == ManifestFailure::Detail::None;
    case ManifestFailure::Cause::ServerError: return true;
    case ManifestFailure::Cause::NoConnection:
    case ManifestFailure::Cause::TooLarge:
    case ManifestFailure::Cause::Unsigned:
    case ManifestFailure::Cause::Unparsable:
    case ManifestFailure::Cause::Unverifiable: break;  // the signed metadata decides, wherever it came from
    }
    return false;
}

ManifestReceipt receiveManifestOrFromMirror(HttpSession& session, const std::string& baseUrl,
                                            std::string_view releaseKey, std::uint64_t maxBytes,
                                            const std::filesystem::path& installDir, const HttpSessionOptions& options,
                                            std::string& mirror, const MetadataTrust& trust) {
    mirror.clear();
    ManifestReceipt receipt = receiveManifest(session, baseUrl, releaseKey, maxBytes, trust);
    const auto* failure = std::get_if<ManifestFailure>(&receipt);
    if (!failure || !mirrorsMayStandIn(*failure) || session.stopRequested()) return receipt;
    for (const std::string& url : rememberedMirrors(installDir)) {
        HttpSession mirrorSession(options);
        ManifestReceipt fromMirror = receiveManifest(mirrorSession, url, releaseKey, maxBytes, trust);
        if (std::holds_alternative<ReceivedManifest>(fromMirror)) {
            appendDebugLog(options.debugLogPath, "Manifest served by mirror " + url);
            mirror = url;
            return fromMirror;
        }
        appendDebugLog(options.debugLogPath, "Manifest not served by mirror " + url + ": " +
                                                 manifestFailureText(std::get<ManifestFailure>(fromMirror)));
        if (mirrorSession.stopRequested()) break;
    }
    return receipt;
}

std::string manifestFromMirrorText(const std::string& mirror) {
    return "Serveur de patch injoignable, manifest recu du miroir " + mirror + ".";
}
