#pragma once
// The publisher's signature of a release, made in a test with the test keys
// of tests/support/keys (OpenSSL, so on Linux only).

#ifndef _WIN32
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

inline std::string readTestKey(const std::string& name) {
    return readFile(std::filesystem::path(PATCHER_SOURCE_DIR) / "tests/support/keys" / name);
}

// The detached signature the publisher writes (openssl dgst -sha256 -sign)
// with the private key `pem`.
inline std::string signWithPem(const std::string& pem, const std::string& message) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::size_t length = 0;
    EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key);
    EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    std::string signature(length, '\0');
    EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    signature.resize(length);
    EVP_MD_CTX_free(context);
    EVP_PKEY_free(key);
    return signature;
}

// The same with the test key file `privateKeyFile` of tests/support/keys.
inline std::string signWith(const std::string& privateKeyFile, const std::string& message) {
    return signWithPem(readTestKey(privateKeyFile), message);
}
#endif
