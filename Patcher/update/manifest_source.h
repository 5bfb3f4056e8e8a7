#pragma once
// The server manifest as a run receives it: the session connected to the
// patch server, the text fetched (and, with the publisher's key, its
// signature verified) and parsed. Each run says in its own words why there is
// none; the cause comes from here.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "net/server_manifest.h"
#include "update/trust/trusted_metadata.h"

class HttpSession;

struct ReceivedManifest {
    std::string text;  // as received: what the install record becomes
    ServerManifest manifest;
    // With a key: what the rollback rule keeps its memory under (the key, or
    // the release role's keys of signed metadata) and whether the installed
    // version bars an older manifest too.
    std::string rollbackKey;
    bool recordBarsOlder = true;
};

struct ManifestFailure {
    enum class Cause {
        NoConnection,  // the address is unusable or the session could not be opened
        Unreachable,   // no usable answer (missing, broken off, too slow, certificate refused)
        ServerError,   // a status of 500 to 599
        TooLarge,      // longer than the limit
        Unsigned,      // a key is given and the signature is missing or does not verify
        Unparsable,    // received, but not a manifest
        Unverifiable,  // signed metadata refused: expired, stale, not matching, not signed enough
    };
    // What is known of an Unreachable server, for the status line to name it.
    enum class Detail {
        None,
        CertificateRefused,  // the launcher does not trust the server's certificate
        Missing,             // the server answered 404 for the manifest
    };
    Cause cause;
    int status = 0;           // ServerError, Detail::Missing: the server's status
    std::string connectText;  // NoConnection: the session's own status line
    Detail detail = Detail::None;
    std::string reason;  // Unverifiable: why
};

using ManifestReceipt = std::variant<ReceivedManifest, ManifestFailure>;

// `releaseKey`: the publisher's PEM public key, or empty to take the manifest
// unsigned; a text longer than `maxBytes` is refused, never held. With a key,
// the signed metadata is checked first (trusted_metadata.h); without signed
// metadata, a manifest whose signature does not verify is fetched once more
// with its signature before it is refused.
ManifestReceipt receiveManifest(HttpSession& session, const std::string& baseUrl, std::string_view releaseKey,
                                std::uint64_t maxBytes, const MetadataTrust& trust = {});

// The status line of a failure: the session's own line, kManifestUnreachable
// or with its detail "Serveur de patch injoignable (certificat du serveur
// refuse)." and "Serveur de patch en erreur (manifeste absent du serveur
// (404)).", "Serveur de patch en erreur (<status>).", kManifestTooLarge,
// kManifestUnsigned, "Manifest de patch invalide.", "Mises a jour non
// verifiables : <reason>.".
std::string manifestFailureText(const ManifestFailure& failure);
