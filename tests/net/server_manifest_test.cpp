#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "net/server_manifest.h"
#include "support/case_name.h"

namespace {

struct ManifestCase {
    const char* name;
    const char* json;
    std::function<void(const ServerManifest&)> check;
};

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
         EXPECT_EQ(m.version, 12);
         EXPECT_EQ(m.patcherVersion, -3);
     }},
    {"VersionOfAnotherKindIsZero", R"({"version": "12", "patcherVersion": true, "patcherUrl": 5})",
     [](const ServerManifest& m) {
         EXPECT_EQ(m.version, 0);
         EXPECT_EQ(m.patcherVersion, 0);
         EXPECT_EQ(m.patcherUrl, "");
     }},
    {"VersionOutOfRangeIsInt32Min", R"({"version": 3e9, "patcherVersion": -1e12})",
     [](const ServerManifest& m) {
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
         EXPECT_EQ(m.files[2].size, std::numeric_limits<std::uint64_t>::max());
         EXPECT_EQ(m.files[3].size, 0u);
         EXPECT_EQ(m.files[4].size, std::uint64_t{1} << 63);
     }},
    {"IncompleteFileEntriesAreKeptInOrder",
     R"({"files": [{"size": 3}, 42, {"path": "a", "sha256": 7}, {"path": "a", "url": "x"}]})",
     [](const ServerManifest& m) {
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
         ASSERT_EQ(m.bundles.size(), 2u);
         EXPECT_EQ(m.bundles[0].name, "ok.zip");
         EXPECT_EQ(m.bundles[0].size, 0u);
         EXPECT_EQ(m.bundles[0].files, (std::vector<std::string>{"x", "", "", "y"}));
         EXPECT_EQ(m.bundles[1].name, "nofiles.zip");
         EXPECT_TRUE(m.bundles[1].files.empty());
     }},
    {"ListsOfAnotherKindAreEmpty", R"({"files": {"path": "a"}, "bundles": 3})",
     [](const ServerManifest& m) {
         EXPECT_TRUE(m.files.empty());
         EXPECT_TRUE(m.bundles.empty());
     }},
    {"RootNotAnObjectGivesDefaults", R"([{"version": 3}])",
     [](const ServerManifest& m) {
         EXPECT_EQ(m.version, 0);
         EXPECT_TRUE(m.files.empty());
     }},
    {"TextAfterTheValueIsIgnored", R"({"version": 2} trailing {)",
     [](const ServerManifest& m) { EXPECT_EQ(m.version, 2); }},
};

class ParseManifestDefaults : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ParseManifestDefaults, FillsTheRecord) {
    ServerManifest manifest;
    std::string error = "untouched";
    ASSERT_TRUE(parseManifest(GetParam().json, manifest, error));
    EXPECT_EQ(error, "untouched");
    GetParam().check(manifest);
}

INSTANTIATE_TEST_SUITE_P(ParseManifest, ParseManifestDefaults, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ParseManifest, AppendsToListsTheCallerPrepared) {
    ServerManifest manifest;
    manifest.files.push_back(FileEntry{"first", 1, "aa", "first"});
    std::string error;
    ASSERT_TRUE(parseManifest(R"({"files": [{"path": "second"}]})", manifest, error));
    ASSERT_EQ(manifest.files.size(), 2u);
    EXPECT_EQ(manifest.files[1].path, "second");
}

struct BadText {
    const char* text;
    const char* message;
};

class ParseManifestRefuses : public ::testing::TestWithParam<BadText> {};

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

INSTANTIATE_TEST_SUITE_P(
    ParseManifest, ParseManifestRefuses,
    ::testing::Values(BadText{"", "unexpected end of input"},
                      BadText{R"({"version": 3, "files": [{"path": "a", "si)", "unterminated string"},
                      BadText{R"({"version": 3, "files": [)", "unexpected end of input"},
                      BadText{R"({"version" 3})", "expected ':'"}),
    [](const auto& p) { return caseName(p.index, p.param.message); });

}  // namespace
