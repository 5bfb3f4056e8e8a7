#pragma once
// The root of trust: which keys sign for each role and how many of them must.
// root.json: {"type": "root", "version": N, "expires": "<utc time>",
//   "keys": {"<key id>": "<PEM public key>"},
//   "roles": {"root": {"keys": ["<key id>"], "threshold": 1},
//             "timestamp": {...}, "release": {...}}}
// A key id is the SHA-256 of the key's SubjectPublicKeyInfo (its DER), so it
// names exactly one key. The key built into the launcher is root version 1:
// that one key for every role, threshold 1, no expiry.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update/trust/signature_envelope.h"

struct TrustRole {
    std::vector<std::string> keyIds;  // sorted, each once
    int threshold = 1;

    // The role's keys and threshold in one text: a different text is a
    // rotation, and the versions stored for the role start again.
    std::string identity() const;
};

struct RootMetadata {
    std::int32_t version = 1;
    std::optional<std::int64_t> expires;      // none: never
    std::map<std::string, std::string> keys;  // key id -> PEM public key
    TrustRole root, timestamp, release;
};

// Far above any real root of a few keys.
inline constexpr std::uint64_t kRootMaxBytes = 64 * 1024;
inline constexpr std::size_t kMaxRootKeys = 32;

// The lower-case hex key id of a PEM P-256 public key; nullopt for any other.
std::optional<std::string> keyIdOf(std::string_view publicKeyPem);

// Root version 1 of the built-in key; nullopt when it is no P-256 key.
std::optional<RootMetadata> builtInRoot(std::string_view publicKeyPem);

// nullopt unless the text is a root as above: of type "root", a version of 1
// or more, an expiry, P-256 keys each under its own id, three roles whose
// keys are listed, each once, with a threshold from 1 to their number.
std::optional<RootMetadata> parseRoot(const std::string& text);

// True when at least `role.threshold` different keys of the role have a valid
// signature of `message` among `signatures`.
bool meetsThreshold(const RootMetadata& root, const TrustRole& role, std::string_view message,
                    const std::vector<KeySignature>& signatures);
