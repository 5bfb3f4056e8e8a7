/*
 * Checks how parseManifest() turns JSON text into a ServerManifest, in two ways. Tables of small
 * cases fix the meaning of single inputs: defaults, number conversion, dropped entries, usable
 * forms of a file and refusals. The second half holds a reference reader in namespace tree, which
 * builds a value tree first; expectSameAsTree() gives both readers the same text and equal
 * starting manifests and compares their describe() dumps. A changed rule therefore has to be
 * changed in tree::parse() as well, and a new field has to be added to describe(), or differences
 * in it go unseen.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/mini_json.h"
#include "net/server_manifest.h"
#include "support/case_name.h"

namespace {

// One text that must parse, with the checks to run on the result. Texts that must be refused
// belong to ParseManifestRefuses.
struct ManifestCase {
    const char* name;
    const char* json;
    std::function<void(const ServerManifest&)> check;
};

// GoogleTest finds this by argument-dependent lookup and shows the name for a failing case;
// without it the struct would be printed as raw bytes.
void PrintTo(const ManifestCase& c, std::ostream* os) { *os << c.name; }

const ManifestCase kCases[] = {
    {"EmptyObject", "{}",
     [](const ServerManifest& m) {
         EXPECT_EQ(m.version, 0);
         EXPECT_EQ(m.patcherVersion, 0);
         EXPECT_EQ(m.patcherUrl, "");
         EXPECT_TRUE(m.files.empty());
         EXPECT_TRUE(m.bundles.empty());
     }},
    {"FullDocument",
     R"({"version": 7, "patcherVersion": 27, "patcherUrl": "Patcher.exe", "extra": [1, {}],
         "bundles": [{"name": "base.zip", "size": 900, "sha256": "aa", "files": ["a.txt", "Data/b.res"]}],
         "files": [{"path": "a.txt", "size": 5, "sha256": "bb", "url": "a.txt"},
                   {"path": "Data/b.res", "size": 12, "sha256": "cc", "url": "Data/b.res", "mtime": 3}]})",
     [](const ServerManifest& m) {
         // The unknown members "extra" and "mtime" are passed over, and the fields around them
         // must not suffer from it.
         EXPECT_EQ(m.version, 7);
         EXPECT_EQ(m.patcherVersion, 27);
         EXPECT_EQ(m.patcherUrl, "Patcher.exe");
         ASSERT_EQ(m.bundles.size(), 1u);
         EXPECT_EQ(m.bundles[0].name, "base.zip");
         EXPECT_EQ(m.bundles[0].size, 900u);
         EXPECT_EQ(m.bundles[0].sha256, "aa");
         EXPECT_EQ(m.bundles[0].files, (std::vector<std::string>{"a.txt", "Data/b.res"}));
         ASSERT_EQ(m.files.size(), 2u);
         EXPECT_EQ(m.files[1].path, "Data/b.res");
         EXPECT_EQ(m.files[1].size, 12u);
         EXPECT_EQ(m.files[1].sha256, "cc");
         EXPECT_EQ(m.files[1].url, "Data/b.res");
     }},
    {"VersionTruncatesTowardZero", R"({"version": 12.9, "patcherVersion": -3.5})",
     [](const ServerManifest& m) {
         // Truncation, not rounding: 12.9 gives 12, and -3.5 gives -3 where rounding down would
         // give -4.
         EXPECT_EQ(m.version, 12);
         EXPECT_EQ(m.patcherVersion, -3);
     }},
    {"VersionOfAnotherKindIsZero", R"({"version": "12", "patcherVersion": true, "patcherUrl": 5})",
     [](const ServerManifest& m) {
         // A value of another kind is not converted: neither the text "12" nor true becomes a
         // number, and 5 does not become a text.
         EXPECT_EQ(m.version, 0);
         EXPECT_EQ(m.patcherVersion, 0);
         EXPECT_EQ(m.patcherUrl, "");
     }},
    {"VersionOutOfRangeIsInt32Min", R"({"version": 3e9, "patcherVersion": -1e12})",
     [](const ServerManifest& m) {
         // Too large and too small both give the minimum, so the sign of the number in the text is
         // lost.
         EXPECT_EQ(m.version, std::numeric_limits<std::int32_t>::min());
         EXPECT_EQ(m.patcherVersion, std::numeric_limits<std::int32_t>::min());
     }},
    {"FirstDuplicateKeyCounts", R"({"version": 4, "version": 9})",
     [](const ServerManifest& m) { EXPECT_EQ(m.version, 4); }},
    {"KeysAreCaseSensitive", R"({"Version": 4, "FILES": [{}]})",
     [](const ServerManifest& m) {
         EXPECT_EQ(m.version, 0);
         EXPECT_TRUE(m.files.empty());
     }},
    {"SizeDropsFractionAndWrapsNegatives",
     R"({"files": [{"path": "a", "size": 1.5}, {"path": "b"}, {"path": "c", "size": -1},
                   {"path": "d", "size": "12"}, {"path": "e", "size": 1e30}]})",
     [](const ServerManifest& m) {
         ASSERT_EQ(m.files.size(), 5u);
         EXPECT_EQ(m.files[0].size, 1u);
         EXPECT_EQ(m.files[1].size, 0u);
         // -1 is converted as a signed 64-bit number and then wraps to 18,446,744,073,709,551,615.
         EXPECT_EQ(m.files[2].size, std::numeric_limits<std::uint64_t>::max());
         EXPECT_EQ(m.files[3].size, 0u);
         EXPECT_EQ(m.files[4].size, std::uint64_t{1} << 63);
     }},
    {"IncompleteFileEntriesAreKeptInOrder",
     R"({"files": [{"size": 3}, 42, {"path": "a", "sha256": 7}, {"path": "a", "url": "x"}]})",
     [](const ServerManifest& m) {
         // The bare 42 also yields an entry, with all its fields empty, and the two entries for
         // "a" are both kept. Nothing is merged or left out, so positions match those in the text.
         ASSERT_EQ(m.files.size(), 4u);
         EXPECT_EQ(m.files[0].path, "");
         EXPECT_EQ(m.files[0].size, 3u);
         EXPECT_EQ(m.files[1].path, "");
         EXPECT_EQ(m.files[1].sha256, "");
         EXPECT_EQ(m.files[1].url, "");
         EXPECT_EQ(m.files[2].sha256, "");
         EXPECT_EQ(m.files[3].url, "x");
     }},
    {"BundlesWithoutNameOrHashAreDropped",
     R"({"bundles": [{"name": "a.zip"}, {"name": "", "sha256": "11"}, {"sha256": "22"}, "c.zip",
                     {"name": "ok.zip", "sha256": "33", "files": ["x", 5, null, "y"]},
                     {"name": "nofiles.zip", "sha256": "44", "files": "x"}]})",
     [](const ServerManifest& m) {
         // A bundle needs a non-empty name and a non-empty hash. The size may be missing and reads
         // as 0, as "ok.zip" shows.
         ASSERT_EQ(m.bundles.size(), 2u);
         EXPECT_EQ(m.bundles[0].name, "ok.zip");
         EXPECT_EQ(m.bundles[0].size, 0u);
         // Elements that are not strings become empty strings instead of vanishing, so the list
         // keeps its length and order.
         EXPECT_EQ(m.bundles[0].files, (std::vector<std::string>{"x", "", "", "y"}));
         EXPECT_EQ(m.bundles[1].name, "nofiles.zip");
         EXPECT_TRUE(m.bundles[1].files.empty());
     }},
    {"ListsOfAnotherKindAreEmpty", R"({"files": {"path": "a"}, "bundles": 3})",
     [](const ServerManifest& m) {
         EXPECT_TRUE(m.files.empty());
         EXPECT_TRUE(m.bundles.empty());
     }},
    {"MirrorsAreListedAsGivenAndOtherKindsAreEmpty",
     R"({"mirrors": ["https://a.example/k", 5, null, "http://b.example", ["c"]], "mirrors": ["dup"]})",
     [](const ServerManifest& m) {
         // As in a bundle's file list, other kinds turn into empty strings in their place. The
         // second "mirrors" list is ignored because the first member of a name counts.
         EXPECT_EQ(m.mirrors, (std::vector<std::string>{"https://a.example/k", "", "", "http://b.example", ""}));
     }},
    {"MirrorsOfAnotherKindAreNone", R"({"mirrors": "https://a.example"})",
     [](const ServerManifest& m) { EXPECT_TRUE(m.mirrors.empty()); }},
    {"RootNotAnObjectGivesDefaults", R"([{"version": 3}])",
     [](const ServerManifest& m) {
         // A root of another kind is no error: parseManifest() returns true and leaves the
         // defaults.
         EXPECT_EQ(m.version, 0);
         EXPECT_TRUE(m.files.empty());
     }},
    {"TextAfterTheValueIsIgnored", R"({"version": 2} trailing {)",
     [](const ServerManifest& m) { EXPECT_EQ(m.version, 2); }},
};

class ParseManifestDefaults : public ::testing::TestWithParam<ManifestCase> {};

// Success must not write to the error string, so a caller has to go by the return value and not by
// the text.
TEST_P(ParseManifestDefaults, FillsTheRecord) {
    ServerManifest manifest;
    std::string error = "untouched";
    ASSERT_TRUE(parseManifest(GetParam().json, manifest, error));
    EXPECT_EQ(error, "untouched");
    GetParam().check(manifest);
}

INSTANTIATE_TEST_SUITE_P(ParseManifest, ParseManifestDefaults, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The lists are extended and not replaced, so entries already there stay in front. A caller that
// uses a manifest again has to clear it first if it wants the new entries alone.
TEST(ParseManifest, AppendsToListsTheCallerPrepared) {
    ServerManifest manifest;
    manifest.files.push_back(FileEntry{"first", 1, "aa", "first"});
    std::string error;
    ASSERT_TRUE(parseManifest(R"({"files": [{"path": "second"}]})", manifest, error));
    ASSERT_EQ(manifest.files.size(), 2u);
    EXPECT_EQ(manifest.files[1].path, "second");
}

// ---- Cheaper forms: "compressed" and "deltas" ---------------------------------

const std::string kDigestA(64, 'a');
// 64 lower-case hex characters each, the shape a digest needs to count as usable. Different
// letters for file, form and base make a mix-up between them visible.
const std::string kDigestB(64, 'b');
const std::string kDigestC(64, 'c');

// A file entry with the given members after its own four.
std::string entryWith(const std::string& members) {
    // The comma is added just when there are members to follow, as a trailing comma would not be
    // valid JSON.
    return R"({"files": [{"path": "Data/a.res", "size": 1000, "sha256": ")" + kDigestA + R"(", "url": "Data/a.res")" +
           (members.empty() ? "" : ", " + members) + "}]}";
}

// The arguments are raw JSON, so texts have to bring their own quotes (see quoted()). This lets a
// case put a number or null where a text belongs.
std::string compressed(const std::string& format, const std::string& url, const std::string& size,
                       const std::string& sha256) {
    return R"("compressed": {"format": )" + format + R"(, "url": )" + url + R"(, "size": )" + size + R"(, "sha256": )" +
           sha256 + "}";
}

// `from` is raw JSON as well. `extra` goes in just before the closing brace and has to start with
// its own comma.
std::string delta(const std::string& from, const std::string& extra = "") {
    return R"({"format": "zstd-patch", "from": )" + from + R"(, "url": "objects/cc/)" + kDigestC +
           R"(", "size": 40, "sha256": ")" + kDigestC + "\"" + extra + "}";
}

// Escapes nothing, so the text must not contain a quote or a backslash.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

struct FormCase {
    const char* name;
    // Raw JSON that entryWith() puts after the entry's own members; empty for none.
    std::string members;
    // kind letter ('c' compressed, 'p' patch) and `from` of each form kept, in order
    std::vector<std::string> forms;
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

// Has to stand after the digests and before kFormCases: objects at namespace scope in one source
// file are initialized in the order of their definition.
const std::string kGoodCompressed = compressed("\"zstd\"", "\"objects/bb/" + kDigestB + "\"", "600", quoted(kDigestB));

// An empty list means that each form in the text had to be dropped. Upper-case digests and one of
// 63 characters fail, as do sizes of 0, -4 and "4". In FromInCompressedIsIgnored, insert(15, ...)
// lands right behind the brace, since the text up to and including it is 15 characters long.
const FormCase kFormCases[] = {
    {"NoneListed", "", {}},
    {"CompressedAndTwoDeltas",
     kGoodCompressed + R"(, "deltas": [)" + delta(quoted(kDigestB)) + ", " + delta(quoted(kDigestC)) + "]",
     {"c", "p" + kDigestB, "p" + kDigestC}},
    {"CompressedCountsFirstWhereverItStands",
     R"("deltas": [)" + delta(quoted(kDigestB)) + "], " + kGoodCompressed,
     {"c", "p" + kDigestB}},
    {"UnknownFormatsAreSkipped",
     compressed("\"brotli\"", "\"x\"", "600", quoted(kDigestB)) + R"(, "deltas": [{"format": "bsdiff", "from": ")" +
         kDigestB + R"(", "url": "u", "size": 4, "sha256": ")" + kDigestB + R"("}, )" + delta(quoted(kDigestC)) + "]",
     {"p" + kDigestC}},
    {"FormatIsCaseSensitive", compressed("\"ZSTD\"", "\"x\"", "600", quoted(kDigestB)), {}},
    {"DigestInCapitalsIsUnusable",
     compressed("\"zstd\"", "\"x\"", "600", quoted(std::string(64, 'B'))) + R"(, "deltas": [)" +
         delta(quoted(std::string(64, 'B'))) + "]",
     {}},
    {"ShortDigestIsUnusable", compressed("\"zstd\"", "\"x\"", "600", quoted(kDigestB.substr(1))), {}},
    {"EmptyOrMissingUrlIsUnusable", compressed("\"zstd\"", "\"\"", "600", quoted(kDigestB)), {}},
    {"UrlOfAnotherKindIsUnusable", compressed("\"zstd\"", "7", "600", quoted(kDigestB)), {}},
    {"SizeZeroNegativeOrTextIsUnusable",
     compressed("\"zstd\"", "\"x\"", "0", quoted(kDigestB)) + R"(, "deltas": [{"format": "zstd-patch", "from": ")" +
         kDigestB + R"(", "url": "u", "size": -4, "sha256": ")" + kDigestB +
         R"("}, {"format": "zstd-patch", "from": ")" + kDigestB + R"(", "url": "u", "size": "4", "sha256": ")" +
         kDigestB + R"("}])",
     {}},
    {"DeltaWithoutUsableFromIsUnusable", R"("deltas": [)" + delta("null") + ", " + delta(quoted("")) + "]", {}},
    {"FromInCompressedIsIgnored",
     compressed("\"zstd\"", "\"x\"", "600", quoted(kDigestB)).insert(15, R"("from": 5, )"),
     {"c"}},
    {"FirstMemberOfAFormCounts",
     R"("deltas": [)" + delta(quoted(kDigestB), R"(, "from": ")" + kDigestC + "\"") + "]",
     {"p" + kDigestB}},
    {"FirstCompressedMemberCounts",
     kGoodCompressed + ", " + compressed("\"zstd\"", "\"y\"", "7", quoted(kDigestC)),
     {"c"}},
    {"MembersOfAnotherKindGiveNoForms", R"("compressed": [1, 2], "deltas": {"format": "zstd-patch"})", {}},
    {"ElementsThatAreNoObjectsAreSkipped",
     R"("deltas": [3, "x", [], )" + delta(quoted(kDigestB)) + "]",
     {"p" + kDigestB}},
};

class ParseManifestForms : public ::testing::TestWithParam<FormCase> {};

// A form that cannot be used never costs the entry: the file itself reads as
// an older launcher reads it, which knows none of these members.
TEST_P(ParseManifestForms, KeepsUsableFormsAndTheEntry) {
    ServerManifest manifest;
    std::string error;
    ASSERT_TRUE(parseManifest(entryWith(GetParam().members), manifest, error)) << error;
    ASSERT_EQ(manifest.files.size(), 1u);
    const FileEntry& entry = manifest.files[0];
    EXPECT_EQ(entry.path, "Data/a.res");
    EXPECT_EQ(entry.size, 1000u);
    EXPECT_EQ(entry.sha256, kDigestA);
    EXPECT_EQ(entry.url, "Data/a.res");
    // Each form is boiled down to a short text, "c" or "p" plus its base digest, so one comparison
    // checks kind, base and order, and a mismatch prints readably.
    std::vector<std::string> forms;
    for (const FileForm& form : entry.forms)
        forms.push_back(form.kind == FileForm::Kind::Compressed ? "c" : "p" + form.from);
    EXPECT_EQ(forms, GetParam().forms);
}

INSTANTIATE_TEST_SUITE_P(ParseManifest, ParseManifestForms, ::testing::ValuesIn(kFormCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Checks what the table above leaves out: the url, size and digest of each kept form, and that a
// compressed form has no base.
TEST(ParseManifestForms, KeepsEveryMemberOfAForm) {
    ServerManifest manifest;
    std::string error;
    ASSERT_TRUE(parseManifest(entryWith(kGoodCompressed + R"(, "deltas": [)" + delta(quoted(kDigestB)) + "]"), manifest,
                              error));
    ASSERT_EQ(manifest.files.at(0).forms.size(), 2u);
    const FileForm& whole = manifest.files[0].forms[0];
    EXPECT_EQ(whole.url, "objects/bb/" + kDigestB);
    EXPECT_EQ(whole.size, 600u);
    EXPECT_EQ(whole.sha256, kDigestB);
    EXPECT_EQ(whole.from, "");
    const FileForm& patch = manifest.files[0].forms[1];
    EXPECT_EQ(patch.from, kDigestB);
    EXPECT_EQ(patch.url, "objects/cc/" + kDigestC);
    EXPECT_EQ(patch.size, 40u);
    EXPECT_EQ(patch.sha256, kDigestC);
}

struct BadText {
    // Text that ends early or breaks the grammar; a wrong kind of value alone is not refused.
    const char* text;
    const char* message;
};

class ParseManifestRefuses : public ::testing::TestWithParam<BadText> {};

// The texts with "version": 3 break off or go wrong after that name, yet the manifest must keep
// its 0. Values may therefore not reach the caller's record before the whole text has been
// accepted.
TEST_P(ParseManifestRefuses, WithTheParserMessageAndNothingFilled) {
    ServerManifest manifest;
    std::string error;
    EXPECT_FALSE(parseManifest(GetParam().text, manifest, error));
    EXPECT_EQ(error, GetParam().message);
    EXPECT_EQ(manifest.version, 0);
    EXPECT_EQ(manifest.patcherVersion, 0);
    EXPECT_EQ(manifest.patcherUrl, "");
    EXPECT_TRUE(manifest.files.empty());
    EXPECT_TRUE(manifest.bundles.empty());
}

// Two cases share the message "unexpected end of input", so the index goes into the name along
// with the message to keep the names unique.
INSTANTIATE_TEST_SUITE_P(ParseManifest, ParseManifestRefuses,
                         ::testing::Values(BadText{"", "unexpected end of input"},
                                           BadText{R"({"version": 3, "files": [{"path": "a", "si)",
                                                   "unterminated string"},
                                           BadText{R"({"version": 3, "files": [)", "unexpected end of input"},
                                           BadText{R"({"version" 3})", "expected ':'"}),
                         [](const auto& p) { return caseName(p.index, p.param.message); });

// ---- The same results as reading through a tree of values ---------------------

namespace tree {

using MiniJson::Value;

// The manifest as a tree of values gives it: the reference the direct reading
// must match on every text.
const Value* member(const Value& object, std::string_view key) {
    // Null stands for a missing key and for a value that is no object, so lookups can be chained
    // without a check in between.
    return object.isObject() ? object.find(key) : nullptr;
}

// Returns a reference, so the empty list has to be static; a local one would be gone before the
// caller's loop ran. The elements themselves belong to the tree, which must outlive the loop.
const std::vector<Value>& elementsOf(const Value* value) {
    static const std::vector<Value> none;
    return value && value->isArray() ? value->elements() : none;
}

std::string textOf(const Value* value) { return value && value->isString() ? value->string() : std::string(); }

std::int32_t int32Of(const Value* value) {
    if (!value || !value->isNumber()) return 0;
    const double n = value->number();
    // The bounds lie one beyond the type's range because the cast drops the fraction:
    // -2147483648.5 still gives -2147483648, and 2147483647.9 gives 2147483647. A cast from
    // outside the range would be undefined, and the negated form of the test catches NaN as well.
    if (!(n > -2147483649.0 && n < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(n);
}

std::uint64_t uint64Of(const Value* value) {
    if (!value || !value->isNumber()) return 0;
    const double n = value->number();
    constexpr double kTwo63 = 9223372036854775808.0;
    // The step through the signed type makes negatives wrap, so -1 becomes 2^64 - 1; casting a
    // negative double straight to an unsigned type is undefined.
    if (n >= -kTwo63 && n < kTwo63) return static_cast<std::uint64_t>(static_cast<std::int64_t>(n));
    // The upper half of the unsigned range does not fit the signed type and is cast directly.
    // 18446744073709551615 rounds to 2^64 as a double, fails this test and ends up as 2^63.
    if (n >= kTwo63 && n < 2.0 * kTwo63) return static_cast<std::uint64_t>(n);
    return std::uint64_t{1} << 63;
}

bool isDigest(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// An unusable form comes back with an empty url.
FileForm formOf(const Value* value, FileForm::Kind kind) {
    // The url stays empty until the last step, so each early return below gives a form that
    // usable() rejects.
    FileForm form;
    if (!value || !value->isObject()) return form;
    const Value* size = member(*value, "size");
    const bool patch = kind == FileForm::Kind::Patch;
    // A missing format reads as an empty text and matches neither name. The size is tested before
    // its fraction is dropped: 0.5 is refused, while 2.5 passes and is stored as 2.
    if (textOf(member(*value, "format")) != (patch ? "zstd-patch" : "zstd") || !size || !size->isNumber() ||
        size->number() < 1.0)
        return form;
    form.kind = kind;
    // A `from` inside "compressed" is ignored rather than held against the form, so it may be of
    // any kind.
    form.from = patch ? textOf(member(*value, "from")) : std::string();
    form.size = uint64Of(size);
    form.sha256 = textOf(member(*value, "sha256"));
    if (!isDigest(form.sha256) || (patch && !isDigest(form.from))) return form;
    // Set last on purpose of the empty-url rule: a filled url says that format, size and digests
    // have passed. A missing or empty one leaves the form unusable.
    form.url = textOf(member(*value, "url"));
    return form;
}

bool usable(const FileForm& form) { return !form.url.empty(); }

bool parse(const std::string& text, ServerManifest& manifest, std::string& error) {
    Value root;
    try {
        std::size_t position = 0;
        // The whole value is parsed before the manifest is touched, so a refusal leaves it as it
        // was. Where the value ended is not looked at, which is why text after it does no harm.
        root = MiniJson::parseValue(text, position);
    } catch (const std::exception& failure) {
        error = failure.what();
        return false;
    }
    // A missing key leaves the caller's value in place, while a key with a value of another kind
    // sets it to 0 or to an empty text.
    if (const Value* v = member(root, "version")) manifest.version = int32Of(v);
    if (const Value* v = member(root, "patcherVersion")) manifest.patcherVersion = int32Of(v);
    if (const Value* v = member(root, "patcherUrl")) manifest.patcherUrl = textOf(v);
    for (const Value& element : elementsOf(member(root, "bundles"))) {
        BundleEntry bundle{
            textOf(member(element, "name")), uint64Of(member(element, "size")), textOf(member(element, "sha256")), {}};
        for (const Value& file : elementsOf(member(element, "files"))) bundle.files.push_back(textOf(&file));
        // The decision comes after the bundle's file list has been read; a bundle lacking its name
        // or hash is dropped with all its files.
        if (!bundle.name.empty() && !bundle.sha256.empty()) manifest.bundles.push_back(std::move(bundle));
    }
    for (const Value& element : elementsOf(member(root, "mirrors"))) manifest.mirrors.push_back(textOf(&element));
    // An element of another kind still adds an entry, because the lookups in it give null and so
    // empty texts and a size of 0.
    for (const Value& element : elementsOf(member(root, "files"))) {
        manifest.files.push_back(FileEntry{textOf(member(element, "path")),
                                           uint64Of(member(element, "size")),
                                           textOf(member(element, "sha256")),
                                           textOf(member(element, "url")),
                                           {}});
        // The compressed form goes in ahead of the deltas, wherever it stands in the text.
        if (const FileForm form = formOf(member(element, "compressed"), FileForm::Kind::Compressed); usable(form))
            manifest.files.back().forms.push_back(form);
        for (const Value& d : elementsOf(member(element, "deltas")))
            if (const FileForm form = formOf(&d, FileForm::Kind::Patch); usable(form))
                manifest.files.back().forms.push_back(form);
    }
    return true;
}

}  // namespace tree

// Brackets around the texts make empty ones and stray spaces visible. The error text goes in just
// for a refusal, and the lists appear even then, so a manifest that was partly filled before a
// refusal shows up as a difference.
std::string describe(bool ok, const ServerManifest& m, const std::string& error) {
    std::ostringstream out;
    out << (ok ? "ok" : "refused: " + error) << " version=" << m.version << " patcherVersion=" << m.patcherVersion
        << " patcherUrl=[" << m.patcherUrl << "]\n";
    for (const BundleEntry& b : m.bundles) {
        out << "bundle [" << b.name << "] " << b.size << " [" << b.sha256 << "]";
        for (const std::string& f : b.files) out << " [" << f << "]";
        out << '\n';
    }
    for (const FileEntry& f : m.files) {
        out << "file [" << f.path << "] " << f.size << " [" << f.sha256 << "] [" << f.url << "]\n";
        for (const FileForm& form : f.forms)
            out << "  form " << (form.kind == FileForm::Kind::Patch ? "patch" : "zstd") << " [" << form.from << "] ["
                << form.url << "] " << form.size << " [" << form.sha256 << "]\n";
    }
    for (const std::string& mirror : m.mirrors) out << "mirror [" << mirror << "]\n";
    return out.str();
}

// Both readings of `text`, from a manifest that already holds an entry of each list.
void expectSameAsTree(const std::string& text) {
    // Called twice, so both readers start from equal but separate manifests. The values differ
    // from the defaults, which shows whether a reader overwrites, extends or keeps them: a text
    // without a version must leave the 5.
    const auto prepared = [] {
        ServerManifest m;
        m.version = 5;
        m.patcherUrl = "before";
        m.files.push_back(FileEntry{"kept", 1, "aa", "kept", {}});
        m.bundles.push_back(BundleEntry{"kept.zip", 2, "bb", {"kept"}});
        m.mirrors.push_back("https://kept.example");
        return m;
    };
    ServerManifest direct = prepared();
    ServerManifest reference = prepared();
    std::string directError;
    std::string referenceError;
    const bool directOk = parseManifest(text, direct, directError);
    const bool referenceOk = tree::parse(text, reference, referenceError);
    // A failure leaves this helper alone and the loops around it go on, so one run can report
    // several texts; the text itself is printed with the mismatch.
    ASSERT_EQ(describe(directOk, direct, directError), describe(referenceOk, reference, referenceError))
        << "text: " << text;
}

// Texts that a reader without a tree could easily get wrong: known names nested where they do not
// count, such as "files" inside "extra" or "bundles" inside a bundle, repeated members and lists,
// values of the wrong kind, and numbers at the edges of their types. The literals are raw, so the
// backslashes reach the parser as JSON escapes.
const char* const kShapes[] = {
    R"({"version": 7, "patcherVersion": 27, "patcherUrl": "P\"atcher\\.exe", "extra": [1, {"files": [{"path": "no"}]}],
        "bundles": [{"name": "base.zip", "size": 900, "sha256": "aa", "files": ["a.txt", {"x": 1}, ["b"], "Data/b.res"],
                     "name": "second", "files": ["z"]},
                    {"name": "c\u00e9.zip", "sha256": "cc", "size": "9", "bundles": [{"name": "inner", "sha256": "1"}]},
                    7, [{"name": "in-array", "sha256": "2"}], {"name": "x.zip", "sha256": ""}],
        "files": [{"path": "a.txt", "size": 5, "sha256": "bb", "url": "a.txt", "path": "second"},
                  {"path": ["nested"], "size": {"n": 1}, "sha256": null, "url": true},
                  42, "s", [], {}, {"files": [{"path": "deeper"}]},
                  {"path": "Data/b.res", "size": 1e30, "sha256": "cc", "url": "Data/b.res", "mtime": 3}],
        "files": [{"path": "ignored duplicate list"}], "version": 9, "patcherUrl": "dup"})",
    R"({"files": "not a list", "bundles": {"name": "a", "sha256": "b"}, "version": [3], "patcherVersion": {},
        "patcherUrl": null})",
    R"([{"version": 3, "files": [{"path": "a"}]}])",
    R"("just a string")",
    R"({"version": -2147483648.5, "patcherVersion": 2147483647.9,
        "files": [{"size": -1}, {"size": 18446744073709551615}]})",
    R"({"version": 3} {"version": 4})",
    R"({"mirrors": ["https://a.example/x", {"mirrors": ["no"]}, ["n"], 1, "b"], "files": [{"mirrors": ["f"]}]})",
    R"({"mirrors": {"0": "https://a.example"}, "bundles": [{"mirrors": ["b"], "name": "a", "sha256": "1"}]})",
    R"({"files": [{"path": "a", "size": 9, "sha256": "s", "url": "a",
         "compressed": {"format": "zstd", "url": "objects/bb/b", "size": 6,
                        "sha256": "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", "url": "second"},
         "deltas": [{"format": "zstd-patch", "size": 2.5, "url": "d", "from":
                     "cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",
                     "sha256": "dddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd"},
                    {"format": "zstd-patch", "compressed": {"format": "zstd"}, "deltas": [1]}, 4,
                    {"format": "zstd", "size": 3, "url": "e", "from": "x",
                     "sha256": "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee"}],
         "compressed": {"format": "zstd", "url": "dup"}},
        {"path": "b", "compressed": "zstd", "deltas": {"format": "zstd-patch"}}]})",
};

TEST(ParseManifestAsTree, SameResultsOnEveryShape) {
    for (const char* shape : kShapes) expectSameAsTree(shape);
}

// Every prefix of a document, and the document with each byte replaced by
// bytes that change its structure: the same refusals with the same messages,
// and the same results.
TEST(ParseManifestAsTree, SameResultsOnEveryPrefixAndDamagedByte) {
    for (const char* shape : kShapes) {
        const std::string text = shape;
        // Starts with the empty text and ends with the whole one, so cuts fall inside names,
        // numbers and escapes too.
        for (std::size_t n = 0; n <= text.size(); ++n) expectSameAsTree(text.substr(0, n));
        for (std::size_t i = 0; i < text.size(); ++i) {
            // Quotes, brackets and separators change the structure, the backslash changes what the
            // next character means, and 1 and x damage numbers and words. A text of 300 bytes
            // gives 3,000 damaged versions on top of its 301 prefixes.
            for (const char replacement : {'"', '{', '}', '[', ']', ',', ':', '\\', '1', 'x'}) {
                std::string damaged = text;
                damaged[i] = replacement;
                expectSameAsTree(damaged);
            }
        }
    }
}

TEST(ParseManifestAsTree, NestingBoundAndNumberErrors) {
    // With the object around them, 511 and 512 arrays make 512 and 513 levels. The pair differs by
    // a single level, so both readers have to draw the line for nesting at the same place.
    expectSameAsTree("{\"extra\": " + std::string(511, '[') + std::string(511, ']') + "}");
    expectSameAsTree("{\"extra\": " + std::string(512, '[') + std::string(512, ']') + "}");
    // A reader that recursed without a bound could run out of stack on this many open brackets.
    expectSameAsTree(std::string(100000, '['));
    // Too large for a double. The lines after it try a sign without digits and a hexadecimal
    // number, which JSON does not know.
    expectSameAsTree(R"({"version": 1e999})");
    expectSameAsTree(R"({"version": -})");
    expectSameAsTree(R"({"files": [{"size": 0x10}]})");
    // 200 digits fit a double but lie far beyond 64 bits, where uint64Of() gives 2^63.
    expectSameAsTree("{\"files\": [{\"size\": " + std::string(200, '1') + "}]}");
}

}  // namespace
