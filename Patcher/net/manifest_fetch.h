#pragma once
// Fetching the server manifest's text, bounded in size and in time, for the
// update run and the check run; with the publisher's key, only a manifest
// whose detached signature (version.json.sig beside it) verifies is taken.
// Neither keeps to the session's rate cap, which is for the files.

#include <cstdint>
#include <string>
#include <string_view>

class HttpSession;

inline constexpr std::string_view kManifestRequest = "/patch/version.json";
inline constexpr std::string_view kManifestSignatureRequest = "/patch/version.json.sig";
// Far above any real release; a larger manifest is refused, never held.
inline constexpr std::uint64_t kManifestMaxBytes = 256ull << 20;
// A DER signature on P-256 takes at most 72 bytes.
inline constexpr std::uint64_t kSignatureMaxBytes = 1024;

inline constexpr std::string_view kManifestTooLarge = "Manifest de patch trop volumineux.";
inline constexpr std::string_view kManifestUnsigned = "Signature du manifest de patch absente ou invalide.";

inline constexpr std::string_view kManifestUnreachable = "Serveur de patch injoignable.";

enum class ManifestFetch {
    Received,            // `text` holds the manifest as received (and signed, with a key)
    Unreachable,         // no answer of status 200, a body that broke off, or not complete within the deadline
    CertificateRefused,  // the TLS handshake failed on the server's certificate
    Missing,             // the server answered 404
    ServerError,         // the server answered with a status of 500 to 599
    TooLarge,            // longer than the limit
    Unsigned,            // a key is given and the signature is missing or does not verify
};

// One small text the update's trust rests on (the manifest, a signature, the
// signed metadata), from `path` of the patch server, bounded in size and in
// time. `status` receives the server's status of any answer but 200 (0
// without one). The text is cleared unless it was received whole.
ManifestFetch fetchMetadataText(const HttpSession& session, std::string_view path, std::string& text,
                                std::uint64_t maxBytes, int& status);

// `releaseKey`: the publisher's PEM public key, or empty to take the manifest
// unsigned. `status`, when given, receives the server's status of a ServerError
// or of a Missing manifest.
ManifestFetch fetchManifestText(const HttpSession& session, std::string& text, std::uint64_t maxBytes,
                                std::string_view releaseKey, int* status = nullptr);
