#pragma once
// The detached signatures of a metadata file, served beside it as
// "<name>.sigs": {"signatures": [{"keyid": "<64 hex>", "sig": "<base64 DER>"}]}.
// Each signature covers the file's bytes exactly as served, so no document is
// ever re-encoded to be checked, and one file may carry the signatures of
// several keys.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kSignaturesSuffix = ".sigs";
// A few dozen signatures of about a hundred bytes each.
inline constexpr std::uint64_t kSignaturesMaxBytes = 64 * 1024;
inline constexpr std::size_t kMaxSignatures = 64;

struct KeySignature {
    std::string keyId;  // lower-case hex SHA-256 of the key's SubjectPublicKeyInfo
    std::string der;    // the DER signature
};

// nullopt unless the text is exactly such an object (one JSON value, at most
// kMaxSignatures entries, each key id 64 lower-case hex digits, each
// signature valid base64).
std::optional<std::vector<KeySignature>> parseSignatureEnvelope(const std::string& text);

bool isKeyIdText(std::string_view text);
