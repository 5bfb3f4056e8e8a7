/*
 * Decodes the key, then hashes and verifies in one call; the key and the context are freed by
 * scope on every return.
 */
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#include "core/release_signature.h"

// OpenSSL's EVP: the key from its SubjectPublicKeyInfo, the DER signature as it is.

namespace SignatureBackend {

bool verifyP256Sha256(std::string_view spkiDer, std::string_view message, std::string_view derSignature) {
    // d2i_PUBKEY advances the pointer it is given, so it gets a local one.
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(spkiDer.data());
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        d2i_PUBKEY(nullptr, &keyBytes, static_cast<long>(spkiDer.size())), &EVP_PKEY_free);
    // This checks the key type only; verifyReleaseSignature has already refused curves other than
    // P-256.
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
    // Compared with 1 because an error can give a negative value, which a plain truth test would
    // accept.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(derSignature.data()),
                            derSignature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

}  // namespace SignatureBackend
