// The publisher's signature check, on the platform's cryptography (OpenSSL on
// Linux, CNG on Windows), with a signature made once by the openssl command
// with the test key of tests/support/keys (support/sample_signature.h).
#include "core/release_signature.h"

#include <gtest/gtest.h>

#include <string>

#include "../support/sample_signature.h"  // header only: the core tests link no support library

namespace {

const std::string kOtherKey =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEu5h1vtQsGAztAkc1gBCqOaRkigl0\n"
    "29oLgzN45CSG7JJCHgl5U39D9B9ABeXI3EKzb6dqaywvycjDp+RqVTyY/g==\n"
    "-----END PUBLIC KEY-----\n";
const std::string kP384Key =
    "-----BEGIN PUBLIC KEY-----\n"
    "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAEG44lvlZBYpX4wz9CZ14n85FxY/J27bxx\n"
    "4sMM1ddjMM+hSgv54hunOjKrcJFwK8ClCRszXTVPpyNwsrK6RjNzmnuEy5iJdc6H\n"
    "+uWmN4WICkCgwSOn3v96OxhyAQU4bOgO\n"
    "-----END PUBLIC KEY-----\n";
const std::string& kPublicKey = kSamplePublicKey;
const std::string& kMessage = kSampleMessage;

std::string fromHex(const std::string& hex) { return bytesOfHex(hex); }

struct SignatureCase {
    const char* name;
    std::string key;
    std::string message;
    std::string signature;
    bool valid;
};

TEST(ReleaseSignature, OnlyTheKeysSignatureOfTheExactBytesIsValid) {
    const std::string signature = fromHex(kSampleSignatureHex);
    std::string flipped = signature;
    flipped[10] = static_cast<char>(flipped[10] ^ 1);
    const SignatureCase cases[] = {
        {"the signature", kPublicKey, kMessage, signature, true},
        {"one byte more in the message", kPublicKey, kMessage + " ", signature, false},
        {"one byte changed in the message", kPublicKey, "signed release texT", signature, false},
        {"one bit changed in the signature", kPublicKey, kMessage, flipped, false},
        {"another key", kOtherKey, kMessage, signature, false},
        {"a key on another curve", kP384Key, kMessage, signature, false},
        {"no key", "", kMessage, signature, false},
        {"a key that is no PEM", "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE", kMessage, signature, false},
        {"no signature", kPublicKey, kMessage, "", false},
        {"a signature cut short", kPublicKey, kMessage, signature.substr(0, signature.size() - 1), false},
        {"a signature with bytes after it", kPublicKey, kMessage, signature + "x", false},
        {"the fixed form instead of DER", kPublicKey, kMessage, std::string(64, '\x01'), false},
    };
    for (const SignatureCase& c : cases)
        EXPECT_EQ(verifyReleaseSignature(c.key, c.message, c.signature), c.valid) << c.name;
}

TEST(ReleaseSignature, TheKeyAndTheSignatureAreReadIntoTheFixedForms) {
    const auto der = pemToDer(kPublicKey);
    ASSERT_TRUE(der);
    EXPECT_EQ(der->size(), 91u);
    const auto point = p256PointOfPublicKey(*der);
    ASSERT_TRUE(point);
    EXPECT_EQ((*point)[0], 0x9F);
    EXPECT_EQ((*point)[63], 0x8F);
    EXPECT_FALSE(p256PointOfPublicKey(*pemToDer(kP384Key)));
    EXPECT_FALSE(p256PointOfPublicKey(der->substr(0, 90)));

    const auto raw = p256RawSignature(fromHex(kSampleSignatureHex));
    ASSERT_TRUE(raw);
    EXPECT_EQ((*raw)[0], 0xA8);   // r without its leading zero byte
    EXPECT_EQ((*raw)[32], 0x0B);  // s
    EXPECT_EQ((*raw)[63], 0x84);
    // A short number is padded on the left; a negative or oversized one is refused.
    const auto padded = p256RawSignature(std::string("\x30\x06\x02\x01\x05\x02\x01\x07", 8));
    ASSERT_TRUE(padded);
    EXPECT_EQ((*padded)[31], 5);
    EXPECT_EQ((*padded)[0], 0);
    EXPECT_EQ((*padded)[63], 7);
    EXPECT_FALSE(p256RawSignature(std::string("\x30\x06\x02\x01\x85\x02\x01\x07", 8)));
    EXPECT_FALSE(p256RawSignature("\x30\x25\x02\x21\x01" + std::string(32, '\x01') + "\x02\x01\x07"));
}

}  // namespace
