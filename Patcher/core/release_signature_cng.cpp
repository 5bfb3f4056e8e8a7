/*
 * Verifies a signature through CNG in steps, any of which ends in false when it fails: key and
 * signature are parsed into fixed 64-byte arrays, the message is hashed, the key is imported and
 * the digest is checked. Providers close by scope, while hash and key handles are destroyed by
 * hand, before their provider closes.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <array>
#include <vector>

#include "core/release_signature.h"

// Windows CNG, BCRYPT_ECDSA_P256_ALGORITHM: the key imported as an
// ECCPUBLIC blob (its point, read from the SubjectPublicKeyInfo), the
// signature in CNG's fixed form r || s, over the SHA-256 of the message.

namespace SignatureBackend {

namespace {

// NTSTATUS is signed: errors and warnings are negative.
bool succeeded(NTSTATUS status) { return status >= 0; }

struct Provider {
    BCRYPT_ALG_HANDLE handle = nullptr;
    explicit Provider(LPCWSTR algorithm) {
        if (!succeeded(BCryptOpenAlgorithmProvider(&handle, algorithm, nullptr, 0))) handle = nullptr;
    }
    ~Provider() {
        if (handle) BCryptCloseAlgorithmProvider(handle, 0);
    }
};

bool sha256(std::string_view message, UCHAR (&digest)[32]) {
    Provider provider(BCRYPT_SHA256_ALGORITHM);
    if (!provider.handle) return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!succeeded(BCryptCreateHash(provider.handle, &hash, nullptr, 0, nullptr, 0, 0))) return false;
    // BCryptHashData takes a non-const pointer, hence the const_cast. A failure skips the finish
    // but still reaches the destroy below.
    bool ok = succeeded(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(message.data())),
                                       static_cast<ULONG>(message.size()), 0)) &&
              succeeded(BCryptFinishHash(hash, digest, sizeof digest, 0));
    BCryptDestroyHash(hash);
    return ok;
}

}  // namespace

bool verifyP256Sha256(std::string_view spkiDer, std::string_view message, std::string_view derSignature) {
    const auto point = p256PointOfPublicKey(spkiDer);
    const auto signature = p256RawSignature(derSignature);
    // The length passed to BCryptHashData is 32 bits wide, so a message of 4 GiB or more is
    // refused here; the cast in sha256 would cut it short.
    if (!point || !signature || message.size() > 0xFFFFFFFFu) return false;

    // Header, then X and Y of 32 bytes each: 8 + 64 = 72 bytes.
    std::vector<UCHAR> blob(sizeof(BCRYPT_ECCKEY_BLOB) + point->size());
    auto* header = reinterpret_cast<BCRYPT_ECCKEY_BLOB*>(blob.data());
    header->dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    header->cbKey = 32;
    std::copy(point->begin(), point->end(), blob.begin() + sizeof(BCRYPT_ECCKEY_BLOB));

    UCHAR digest[32];
    if (!sha256(message, digest)) return false;
    Provider provider(BCRYPT_ECDSA_P256_ALGORITHM);
    if (!provider.handle) return false;
    BCRYPT_KEY_HANDLE key = nullptr;
    if (!succeeded(BCryptImportKeyPair(provider.handle, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob.data(),
                                       static_cast<ULONG>(blob.size()), 0)))
        return false;
    // A mutable copy, as BCryptVerifySignature takes a non-const pointer.
    std::array<std::uint8_t, 64> raw = *signature;
    const NTSTATUS status =
        BCryptVerifySignature(key, nullptr, digest, sizeof digest, raw.data(), static_cast<ULONG>(raw.size()), 0);
    BCryptDestroyKey(key);
    return status == 0;
}

}  // namespace SignatureBackend
