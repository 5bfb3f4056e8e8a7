// The publisher's signature check, on the platform's cryptography (OpenSSL on
// Linux, CNG on Windows), with a signature made once by the openssl command
// with the test key of tests/support/keys (support/sample_signature.h).
#include "core/release_signature.h"

#include <gtest/gtest.h>

#include <optional>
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

// The numbers of the sample signature, and n - s: (r, n - s) is the other
// valid signature of the same message (ECDSA's s may be negated).
const std::string kR = fromHex("a8d134fc12c4049a5d9bef1cdcf6c48de1f1442cd7d9a9b1f0c800625b06cc59");
const std::string kS = fromHex("0b06e218a2531cb83a8fbc423ff66d1b66985c6796ae181b92ef8de31ca56a84");
const std::string kNMinusS = fromHex("f4f91de65dace348c57043bdc00992e4564e9e461069866960ca3cdfdfbdbacd");
const std::string kOrder = fromHex("ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551");

// A DER element with its length in the short form.
std::string der(char tag, const std::string& content) {
    return std::string(1, tag) + static_cast<char>(content.size()) + content;
}
std::string integer(const std::string& bytes) { return der('\x02', bytes); }
std::string sequence(const std::string& content) { return der('\x30', content); }
std::string zero(std::size_t count = 1) { return std::string(count, '\0'); }

// Each encoding of the sample signature's numbers, or of others, is valid or
// not for both backends alike (the platform's own check of the DER, and the
// check every verdict goes through): the one DER encoding of r and s from 1
// to n - 1. OpenSSL refuses every other form; CNG takes numbers only, so a
// lax reading before it would let the same signature in under other bytes.
TEST(ReleaseSignature, EveryBackendRefusesAllButTheOneDerEncoding) {
    const std::string r = integer(zero() + kR);
    const std::string s = integer(kS);
    const SignatureCase cases[] = {
        {"as openssl wrote it", kPublicKey, kMessage, sequence(r + s), true},
        {"with n - s, the other valid s", kPublicKey, kMessage, sequence(r + integer(zero() + kNMinusS)), true},
        {"an extra zero before r", kPublicKey, kMessage, sequence(integer(zero(2) + kR) + s), false},
        {"an extra zero before s", kPublicKey, kMessage, sequence(r + integer(zero() + kS)), false},
        {"r without the zero its high bit needs", kPublicKey, kMessage, sequence(integer(kR) + s), false},
        {"n - s without the zero its high bit needs", kPublicKey, kMessage, sequence(r + integer(kNMinusS)), false},
        {"the sequence's length in the long form", kPublicKey, kMessage,
         "\x30\x81" + std::string(1, static_cast<char>(r.size() + s.size())) + r + s, false},
        {"r's length in the long form", kPublicKey, kMessage, sequence("\x02\x81\x21" + zero() + kR + s), false},
        {"a length with a zero byte before it", kPublicKey, kMessage,
         "\x30\x82\x00" + std::string(1, static_cast<char>(r.size() + s.size())) + r + s, false},
        {"an indefinite length", kPublicKey, kMessage, "\x30\x80" + r + s + zero(2), false},
        {"a byte after s in the sequence", kPublicKey, kMessage, sequence(r + s + zero()), false},
        {"a byte after the sequence", kPublicKey, kMessage, sequence(r + s) + zero(), false},
        {"a negative s", kPublicKey, kMessage, sequence(r + integer("\xff")), false},
        {"an empty r", kPublicKey, kMessage, sequence(integer("") + s), false},
        {"r zero", kPublicKey, kMessage, sequence(integer(zero()) + s), false},
        {"s zero", kPublicKey, kMessage, sequence(r + integer(zero())), false},
        {"r equal to n", kPublicKey, kMessage, sequence(integer(zero() + kOrder) + s), false},
        {"s equal to n", kPublicKey, kMessage, sequence(r + integer(zero() + kOrder)), false},
        {"r above n", kPublicKey, kMessage, sequence(integer(zero() + std::string(32, '\xff')) + s), false},
        {"s under another tag", kPublicKey, kMessage, sequence(r + der('\x03', kS)), false},
    };
    const std::optional<std::string> spki = pemToDer(kPublicKey);
    ASSERT_TRUE(spki);
    for (const SignatureCase& c : cases) {
        EXPECT_EQ(SignatureBackend::verifyP256Sha256(*spki, c.message, c.signature), c.valid) << c.name;
        EXPECT_EQ(verifyReleaseSignature(c.key, c.message, c.signature), c.valid) << c.name;
        EXPECT_EQ(p256RawSignature(c.signature).has_value(), c.valid) << c.name;
    }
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
