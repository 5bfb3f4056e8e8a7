#pragma once
// A message signed once by the openssl command with the test key of
// tests/support/keys, and that key's public half: a signature that every
// platform's tests can check, where none can be made (Windows).

#include <string>

inline const std::string kSamplePublicKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEn3VEaL/viI3MeLprVNgZTogw/eKf\n"
    "i0knWqMyUVlRDGlM3mUpcDljH8ngGBUU3rJJtF8u9YsKBe9n2gL7FuKIjw==\n"
    "-----END PUBLIC KEY-----\n";
inline const std::string kSampleMessage = "signed release text";
// openssl dgst -sha256 -sign release-test-key.pem of kSampleMessage, in DER.
inline const std::string kSampleSignatureHex =
    "3045022100a8d134fc12c4049a5d9bef1cdcf6c48de1f1442cd7d9a9b1f0c800625b06cc5902200b06e218a2531cb83a8fbc423ff66d1"
    "b66985c6796ae181b92ef8de31ca56a84";

inline std::string bytesOfHex(const std::string& hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}
