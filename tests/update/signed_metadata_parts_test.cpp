// The pieces of signed metadata read alone: times, signature envelopes, roots
// and timestamps. A document a launcher cannot read exactly is refused whole.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/base64.h"
#include "support/temp_dir.h"
#include "update/trust/root_metadata.h"
#include "update/trust/signature_envelope.h"
#include "update/trust/timestamp_metadata.h"
#include "update/trust/trust_memory.h"
#include "update/trust/utc_time.h"

namespace {

struct TimeCase {
    const char* text;
    // Seconds since 1970-01-01 UTC; nullopt means the text must be refused.
    std::optional<std::int64_t> seconds;
};

TEST(UtcTime, ReadsOnlyTheExactForm) {
    // 2027-01-01 is day 20819, so noon on the 2nd is 20820 * 86400 + 43200 = 1798891200. 2100 has
    // no leap day because it divides by 100 but not by 400. "+027" keeps the right length and
    // would get past a number reader that accepts a sign.
    const TimeCase cases[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2027-01-02T12:00:00Z", 1798891200},
        {"2028-02-29T23:59:59Z", 1835481599},  // a leap day
        {"9999-12-31T23:59:59Z", 253402300799},
        {"2027-02-29T00:00:00Z", std::nullopt},  // no leap day that year
        {"2100-02-29T00:00:00Z", std::nullopt},
        {"2027-13-01T00:00:00Z", std::nullopt},
        {"2027-01-01T24:00:00Z", std::nullopt},
        {"2027-01-01T00:00:60Z", std::nullopt},
        {"1969-12-31T23:59:59Z", std::nullopt},
        {"2027-01-01T00:00:00", std::nullopt},
        {"2027-01-01 00:00:00Z", std::nullopt},
        {"2027-01-01T00:00:00+01:00", std::nullopt},
        {"2027-1-01T00:00:00Z", std::nullopt},
        {"+027-01-01T00:00:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const TimeCase& c : cases) {
        EXPECT_EQ(parseUtcTime(c.text), c.seconds) << c.text;
        // Each accepted text must also come back unchanged from formatUtcTime, so reading and
        // writing agree on a single form.
        if (c.seconds) {
            EXPECT_EQ(formatUtcTime(*c.seconds), c.text);
        }
    }
}

TEST(SignatureEnvelope, TakesOnlyWellFormedEntries) {
    const std::string id(64, 'a');
    const auto parsed = parseSignatureEnvelope(R"({"signatures": [{"keyid": ")" + id + R"(", "sig": "MEUC"}]})");
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->size(), 1u);
    EXPECT_EQ(parsed->front().keyId, id);
    // "MEUC" is base64 for the three bytes 30 45 02. They are only the start of a DER signature,
    // so the envelope parser decodes the bytes without judging their structure.
    EXPECT_EQ(parsed->front().der, "\x30\x45\x02");

    // One bad entry or any text after the closing brace refuses the whole envelope; the parser
    // does not skip what it cannot read and keep the rest.
    const char* refused[] = {
        "",
        "[]",
        "{}",
        R"({"signatures": {}})",
        R"({"signatures": [{"keyid": "abc", "sig": "MEUC"}]})",  // not 64 digits
        R"({"signatures": [{"sig": "MEUC"}]})",
        R"({"signatures": [{"keyid": 1, "sig": "MEUC"}]})",
        R"({"signatures": []} trailing)",
    };
    for (const char* text : refused) EXPECT_FALSE(parseSignatureEnvelope(text)) << text;
    // Key ids are taken in lower case only: 64 times 'a' passed above, and the same length in
    // capitals is refused.
    const std::string upper(64, 'A');
    EXPECT_FALSE(parseSignatureEnvelope(R"({"signatures": [{"keyid": ")" + upper + R"(", "sig": "MEUC"}]})"));
    std::string many = R"({"signatures": [)";
    // The <= makes kMaxSignatures + 1 entries, one over the limit. The comma goes before each
    // entry but the first, so the JSON itself stays valid.
    for (std::size_t i = 0; i <= kMaxSignatures; ++i)
        many += std::string(i ? "," : "") + R"({"keyid": ")" + id + R"(", "sig": "MEUC"})";
    EXPECT_FALSE(parseSignatureEnvelope(many + "]}"));
}

TEST(SignatureEnvelope, Base64IsStrict) {
    EXPECT_EQ(decodeBase64("aGk="), "hi");
    EXPECT_EQ(decodeBase64("aGVsbG8h"), "hello!");
    // In "aGk=" the third character is 36, or 100100, whose last two bits fall outside the two
    // decoded bytes and are zero. 'l' is 37, or 100101, so a lenient decoder would read "aGl=" as
    // "hi" too, giving one value two spellings. The other texts are empty, lack padding, hold a
    // foreign character or carry too few bits for a byte.
    for (const char* text : {"", "aGk", "aGk=\n", "aG k=", "aGl=", "a===", "aGk*"})
        EXPECT_FALSE(decodeBase64(text)) << text;  // "aGl=": leftover bits set
}

std::string testKeyPem() {
    return readFile(std::filesystem::path(PATCHER_SOURCE_DIR) / "tests/support/keys/release-test-key.pub.pem");
}

// Turns the PEM into a JSON string. A raw line break is not allowed inside one, so each becomes a
// backslash and an n. Nothing else is escaped, so the input must hold no quotes or backslashes,
// which PEM text does not.
std::string quotedPem(const std::string& pem) {
    std::string out = "\"";
    for (const char c : pem) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out + "\"";
}

// A root of one key (the test key) in every role, with `roles` in place of
// the usual ones when given.
std::string oneKeyRoot(const std::string& id, const std::string& keys, const std::string& roles = {}) {
    // The same role text serves root, timestamp and release: one key, and one signature is enough.
    const std::string role = R"({"keys": [")" + id + R"("], "threshold": 1})";
    return R"({"type": "root", "version": 2, "expires": "2028-01-01T00:00:00Z", "keys": )" + keys + R"(, "roles": )" +
           (roles.empty() ? R"({"root": )" + role + R"(, "timestamp": )" + role + R"(, "release": )" + role + "}"
                          : roles) +
           "}";
}

TEST(RootMetadata, ARootIsTakenOnlyWhenEveryRoleIsSound) {
    const std::string pem = testKeyPem();
    // The id is computed from the key itself, and the root has to list the key under exactly that
    // id. ASSERT, because *id is used from here on.
    const std::optional<std::string> id = keyIdOf(pem);
    ASSERT_TRUE(id);
    const std::string keys = "{\"" + *id + "\": " + quotedPem(pem) + "}";
    // The sound root is read first, so the refusals further down come from their changes and not
    // from the way oneKeyRoot builds its text.
    const std::optional<RootMetadata> root = parseRoot(oneKeyRoot(*id, keys));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->version, 2);
    EXPECT_EQ(root->expires, parseUtcTime("2028-01-01T00:00:00Z"));
    EXPECT_EQ(root->release.keyIds, std::vector<std::string>{*id});

    const std::string role = R"({"keys": [")" + *id + R"("], "threshold": 1})";
    // Only the release role varies while root and timestamp stay sound, which shows that a single
    // bad role refuses the whole root.
    const auto rolesWith = [&](const std::string& release) {
        return R"({"root": )" + role + R"(, "timestamp": )" + role + R"(, "release": )" + release + "}";
    };
    const std::string otherId(64, 'b');
    struct Refused {
        const char* name;
        std::string text;
    };
    // A threshold of 0 would be met with no signature at all. Naming one key twice makes a list of
    // two that still stands for a single key, so it must not satisfy a threshold of 2.
    const Refused cases[] = {
        {"a key under another id", oneKeyRoot(*id, "{\"" + otherId + "\": " + quotedPem(pem) + "}")},
        {"a role naming an unknown key",
         oneKeyRoot(*id, keys, rolesWith(R"({"keys": [")" + otherId + R"("], "threshold": 1})"))},
        {"a threshold above its keys",
         oneKeyRoot(*id, keys, rolesWith(R"({"keys": [")" + *id + R"("], "threshold": 2})"))},
        {"a threshold of 0", oneKeyRoot(*id, keys, rolesWith(R"({"keys": [")" + *id + R"("], "threshold": 0})"))},
        {"one key twice to meet a threshold of 2",
         oneKeyRoot(*id, keys, rolesWith(R"({"keys": [")" + *id + R"(", ")" + *id + R"("], "threshold": 2})"))},
        {"a role missing", oneKeyRoot(*id, keys, R"({"root": )" + role + R"(, "timestamp": )" + role + "}")},
        {"not a root",
         [&] {
             // The first "root" in quotes is the value of "type", ahead of the role of the same
             // name, so only the type changes; 6 is its length with the quotes. replace() returns
             // a reference to the local string, but the lambda's deduced return type is a plain
             // std::string, so the caller gets a copy.
             std::string text = oneKeyRoot(*id, keys);
             return text.replace(text.find("\"root\""), 6, "\"timestamp\"");
         }()},
        {"no expiry",
         [&] {
             // Renaming the member leaves the date in the text but not under the name the parser
             // requires.
             std::string text = oneKeyRoot(*id, keys);
             return text.replace(text.find("\"expires\""), 9, "\"expiry\"");
         }()},
    };
    for (const Refused& c : cases) EXPECT_FALSE(parseRoot(c.text)) << c.name;
}

TEST(TimestampMetadata, NamesOneManifest) {
    const std::string digest(64, 'c');
    // The expiry is fixed at 2027-01-09, so the issue date alone decides whether the two are in
    // order.
    const auto text = [&](const std::string& issued, const std::string& sha) {
        return R"({"type": "timestamp", "version": 3, "issued": ")" + issued +
               R"(", "expires": "2027-01-09T00:00:00Z", "release": {"version": 5, "size": 120, "sha256": ")" + sha +
               R"("}})";
    };
    const std::optional<TimestampMetadata> timestamp = parseTimestamp(text("2027-01-02T00:00:00Z", digest));
    ASSERT_TRUE(timestamp);
    EXPECT_EQ(timestamp->version, 3);
    EXPECT_EQ(timestamp->releaseVersion, 5);
    EXPECT_EQ(timestamp->releaseSize, 120u);
    EXPECT_EQ(timestamp->releaseSha256, digest);
    EXPECT_FALSE(parseTimestamp(text("2027-01-10T00:00:00Z", digest)));  // issued after it expires
    // One digit short of the 64 a SHA-256 needs in hex; the line after it gives a date with no
    // time of day.
    EXPECT_FALSE(parseTimestamp(text("2027-01-02T00:00:00Z", std::string(63, 'c'))));
    EXPECT_FALSE(parseTimestamp(text("2027-01-02", digest)));
}

// A memory written for one built-in key is no memory for another, nor one
// whose root its own keys did not sign.
TEST(TrustMemoryFile, BelongsToItsBuiltInKey) {
    TempDir dir;
    TrustMemory memory;
    memory.timestampKeys = "1:t";
    memory.timestampVersion = 12;
    memory.releaseKeys = "1:r";
    memory.releaseVersion = 7;
    ASSERT_TRUE(writeTrustMemory(dir.path(), "key-a", memory));
    const TrustMemory read = readTrustMemory(dir.path(), "key-a");
    EXPECT_EQ(read.timestampVersion, 12);
    EXPECT_EQ(read.releaseVersion, 7);
    EXPECT_EQ(read.releaseKeys, "1:r");
    // Under another key the file reads as an empty memory with version 0, not as an error.
    EXPECT_EQ(readTrustMemory(dir.path(), "key-b").releaseVersion, 0);

    // This root has no signatures. Writing it still succeeds, because the check is made on
    // reading, and then the whole memory is dropped: releaseVersion comes back as 0 although 7 was
    // written under the same key.
    memory.rootText = R"({"type": "root"})";
    memory.rootSignatures = R"({"signatures": []})";
    ASSERT_TRUE(writeTrustMemory(dir.path(), "key-a", memory));
    EXPECT_EQ(readTrustMemory(dir.path(), "key-a").releaseVersion, 0);
}

}  // namespace
