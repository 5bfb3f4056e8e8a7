/*
 * Turns EC keys into PEM texts with an id, and builds the JSON documents and signature envelopes
 * that refer to those ids. Generated keys and keys read from a file both pass through describe, so
 * the same key gets the same id either way. rootText lists public halves and ids by role, and
 * signaturesOf labels its signatures with the same ids. A signature covers the exact bytes passed
 * in, so a text must be signed and delivered unchanged.
 */
#pragma once
// Signed metadata made in a test: P-256 keys generated on the spot, roots and
// timestamps written as the publisher writes them, and their detached
// signatures (OpenSSL, so on Linux only).

#ifndef _WIN32
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/release_builder.h"
#include "support/release_signing.h"

// Holds plain strings and no OpenSSL handle, so it can be copied freely and outlives the EVP_PKEY
// it was made from. Signing parses privatePem again each time.
struct TestKey {
    std::string privatePem;
    std::string publicPem;
    std::string id;  // SHA-256 of the SubjectPublicKeyInfo
};

namespace metadata_signing_detail {

// Takes ownership of `bio`. The data pointer refers to memory inside the BIO, so the text is
// copied before the BIO is freed.
inline std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return text;
}

// Only reads `key`; the caller still has to free it.
inline TestKey describe(EVP_PKEY* key) {
    TestKey out;
    BIO* privateBio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(privateBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    out.privatePem = bioText(privateBio);
    BIO* publicBio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(publicBio, key);
    out.publicPem = bioText(publicBio);
    // Starting from a null pointer makes i2d_PUBKEY allocate the DER buffer itself, which is why
    // it is released with OPENSSL_free below.
    unsigned char* der = nullptr;
    const int length = i2d_PUBKEY(key, &der);
    out.id = sha256Hex(std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length)));
    OPENSSL_free(der);
    return out;
}

inline std::string base64(const std::string& bytes) {
    // Four characters for every started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes. For 71 bytes that is 4 * 24 + 1 = 97; the returned length leaves out
    // the NUL, so the result is cut to 96.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// Makes a JSON string literal. PEM text spans several lines, so its newlines have to become \n
// escapes; control characters other than newline pass through unescaped.
inline std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else
            out += c;
    }
    return out + "\"";
}

}  // namespace metadata_signing_detail

inline TestKey generateTestKey() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    TestKey out = metadata_signing_detail::describe(key);
    EVP_PKEY_free(key);
    return out;
}

// A key of tests/support/keys (its private PEM file).
inline TestKey fileTestKey(const std::string& privateKeyFile) {
    const std::string pem = readTestKey(privateKeyFile);
    // The BIO reads straight from `pem` without copying it, so the string has to stay alive until
    // the key is parsed.
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    TestKey out = metadata_signing_detail::describe(key);
    EVP_PKEY_free(key);
    return out;
}

inline std::string signWithKey(const TestKey& key, const std::string& message) {
    return signWithPem(key.privatePem, message);
}

// The .sigs envelope of `message` signed by each of `signers`.
inline std::string signaturesOf(const std::string& message, const std::vector<const TestKey*>& signers) {
    // An empty `signers` gives an empty list, which is still valid JSON.
    std::string text = "{\"signatures\": [";
    for (std::size_t i = 0; i < signers.size(); ++i) {
        if (i) text += ", ";
        text += "{\"keyid\": \"" + signers[i]->id + "\", \"sig\": \"" +
                metadata_signing_detail::base64(signWithKey(*signers[i], message)) + "\"}";
    }
    return text + "]}";
}

// Does not own its keys: the TestKey objects must outlive the role. Nothing compares the threshold
// with the number of keys, so a test can ask for more signatures than the role can supply.
struct TestRole {
    std::vector<const TestKey*> keys;
    int threshold = 1;
};

inline std::string rootText(std::int32_t version, const std::string& expires, const TestRole& root,
                            const TestRole& timestamp, const TestRole& release) {
    using metadata_signing_detail::quoted;
    std::string keys;
    std::vector<std::string> seen;
    for (const TestRole* role : {&root, &timestamp, &release})
        for (const TestKey* key : role->keys) {
            // A key that serves several roles is listed once, as its id is a member name in the
            // "keys" object and must not appear there twice.
            if (std::find(seen.begin(), seen.end(), key->id) != seen.end()) continue;
            seen.push_back(key->id);
            keys += std::string(keys.empty() ? "" : ",\n") + "    " + quoted(key->id) + ": " + quoted(key->publicPem);
        }
    const auto roleText = [](const TestRole& role) {
        std::string ids;
        for (const TestKey* key : role.keys) ids += std::string(ids.empty() ? "" : ", ") + quoted(key->id);
        return "{\"keys\": [" + ids + "], \"threshold\": " + std::to_string(role.threshold) + "}";
    };
    return "{\n  \"type\": \"root\",\n  \"version\": " + std::to_string(version) +
           ",\n  \"expires\": " + quoted(expires) + ",\n  \"keys\": {\n" + keys +
           "\n  },\n  \"roles\": {\n    \"root\": " + roleText(root) + ",\n    \"timestamp\": " + roleText(timestamp) +
           ",\n    \"release\": " + roleText(release) + "\n  }\n}\n";
}

inline std::string timestampText(std::int32_t version, const std::string& issued, const std::string& expires,
                                 const std::string& manifest, std::int32_t releaseVersion) {
    // Size and digest are taken from `manifest`, but releaseVersion is written as given, so
    // keeping it equal to the manifest's own version is up to the caller.
    return "{\"type\": \"timestamp\", \"version\": " + std::to_string(version) + ", \"issued\": \"" + issued +
           "\", \"expires\": \"" + expires + "\", \"release\": {\"version\": " + std::to_string(releaseVersion) +
           ", \"size\": " + std::to_string(manifest.size()) + ", \"sha256\": \"" + sha256Hex(manifest) + "\"}}\n";
}
#endif
