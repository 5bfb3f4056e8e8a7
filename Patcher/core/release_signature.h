#pragma once
// The publisher's signature of a release manifest: ECDSA on the P-256 curve
// over the SHA-256 of the exact bytes, the signature in DER (what
// `openssl dgst -sha256 -sign` writes), the public key a PEM "PUBLIC KEY"
// (SubjectPublicKeyInfo). Verified by the platform's cryptography.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// True only when `signature` is a valid signature of `message` under the key;
// a key or a signature that cannot be read gives false.
bool verifyReleaseSignature(std::string_view publicKeyPem, std::string_view message, std::string_view signature);

// The DER bytes of the first PEM block of `pem`; nullopt when there is none or
// its base64 is broken.
std::optional<std::string> pemToDer(std::string_view pem);

// The uncompressed point X || Y of a P-256 SubjectPublicKeyInfo; nullopt for
// any other key or a malformed one.
std::optional<std::array<std::uint8_t, 64>> p256PointOfPublicKey(std::string_view spkiDer);

// The fixed form r || s (32 bytes each) of a DER ECDSA signature on P-256;
// nullopt unless it is in the one DER encoding (minimal lengths and integers,
// nothing after it) with r and s from 1 to n - 1. Every backend's verdict
// goes through it, so that all refuse what OpenSSL refuses.
std::optional<std::array<std::uint8_t, 64>> p256RawSignature(std::string_view derSignature);

namespace SignatureBackend {
// The platform's check of a DER signature of `message` under a P-256 key in
// SubjectPublicKeyInfo form.
bool verifyP256Sha256(std::string_view spkiDer, std::string_view message, std::string_view derSignature);
}  // namespace SignatureBackend
