#include "update/install_record.h"

#include <gtest/gtest.h>

#include "net/server_manifest.h"
#include "support/temp_dir.h"

namespace {

class InstallRecordTest : public ::testing::Test {
protected:
    TempDir dir;
    std::filesystem::path file() const { return dir.path() / "patch_manifest.json"; }
};

TEST_F(InstallRecordTest, RecordFormIsTheExactText) {
    const RecordedHashes hashes{{"b.txt", "bb"}, {"Data/a.res", "aa"}, {"B.txt", "BB"}};
    writeInstallRecord(file(), hashes, 7);
    EXPECT_EQ(readFile(file()),
              "{\n"
              "  \"version\": 7,\n"
              "  \"files\": [\n"
              "    {\n"
              "      \"path\": \"B.txt\",\n"
              "      \"sha256\": \"BB\"\n"
              "    },\n"
              "    {\n"
              "      \"path\": \"Data/a.res\",\n"
              "      \"sha256\": \"aa\"\n"
              "    },\n"
              "    {\n"
              "      \"path\": \"b.txt\",\n"
              "      \"sha256\": \"bb\"\n"
              "    }\n"
              "  ]\n"
              "}");
}

TEST_F(InstallRecordTest, RecordFormReadsBack) {
    const RecordedHashes hashes{{"Data\\x.res", "ABCDEF"}, {"data/x.res", "abcdef"}, {"z", ""}};
    for (const RecordedHashes& written : {hashes, RecordedHashes{}}) {
        writeInstallRecord(file(), written, -4);
        std::int32_t version = 99;
        EXPECT_EQ(readInstallRecord(file(), version), written);
        EXPECT_EQ(version, -4);
    }
}

TEST_F(InstallRecordTest, ManifestFormReadsAsVersionAndDigests) {
    writeFile(file(), R"({"version": 12, "patcherVersion": 30, "patcherUrl": "p.exe",
        "bundles": [{"name": "b.zip", "size": 5, "sha256": "ff", "files": ["a"]}],
        "files": [{"path": "a", "size": 1, "sha256": "11", "url": "a"},
                  {"path": "c/d", "size": 2, "sha256": "22", "url": "c/d"},
                  {"path": "a", "size": 3, "sha256": "33", "url": "a2"},
                  {"size": 4, "url": "x"}]})");
    std::int32_t version = 0;
    const RecordedHashes expected{{"a", "33"}, {"c/d", "22"}, {"", ""}};
    EXPECT_EQ(readInstallRecord(file(), version), expected);
    EXPECT_EQ(version, 12);
}

TEST_F(InstallRecordTest, KnownManifestTextGivesWhatParsingWould) {
    const std::string manifestText = R"({"version": 8, "files": [{"path": "a", "sha256": "1"},
        {"path": "../x", "sha256": "2"}, {"path": "a", "sha256": "3"}]})";
    ServerManifest manifest;
    std::string error;
    ASSERT_TRUE(parseManifest(manifestText, manifest, error));

    writeFile(file(), manifestText);
    std::int32_t parsedVersion = 0, knownVersion = 0;
    const RecordedHashes parsed = readInstallRecord(file(), parsedVersion);
    EXPECT_EQ(readInstallRecord(file(), knownVersion, manifestText, manifest), parsed);
    EXPECT_EQ(knownVersion, parsedVersion);
    EXPECT_EQ(parsed, (RecordedHashes{{"a", "3"}, {"../x", "2"}}));

    // A record that differs from the manifest is read for what it holds.
    writeInstallRecord(file(), {{"b", "4"}}, 2);
    std::int32_t version = 0;
    EXPECT_EQ(readInstallRecord(file(), version, manifestText, manifest), (RecordedHashes{{"b", "4"}}));
    EXPECT_EQ(version, 2);
    std::filesystem::remove(file());
    version = 5;
    EXPECT_TRUE(readInstallRecord(file(), version, manifestText, manifest).empty());
    EXPECT_EQ(version, 5);
}

TEST_F(InstallRecordTest, UnusableFilesLeaveTheVersionAlone) {
    struct Case { const char* name; const char* content; };
    const Case cases[] = {{"empty file", ""}, {"opening brace", "{"}, {"truncated", "{\"version\": 3, \"fi"}};
    for (const Case& c : cases) {
        writeFile(file(), c.content);
        std::int32_t version = 5;
        EXPECT_TRUE(readInstallRecord(file(), version).empty()) << c.name;
        EXPECT_EQ(version, 5) << c.name;
    }
    std::int32_t version = 5;
    EXPECT_TRUE(readInstallRecord(dir.path() / "missing.json", version).empty());
    EXPECT_EQ(version, 5);
}

TEST_F(InstallRecordTest, OtherJsonShapesGiveVersionZero) {
    for (const char* text : {"[1, 2]", "{\"files\": 3}", "{\"version\": \"9\"}"}) {
        writeFile(file(), text);
        std::int32_t version = 5;
        EXPECT_TRUE(readInstallRecord(file(), version).empty()) << text;
        EXPECT_EQ(version, 0) << text;
    }
}

TEST_F(InstallRecordTest, ReplacementWritesTheTextUnchanged) {
    writeInstallRecord(file(), {{"a", "b"}}, 1);
    const std::string text = "{\"version\":3,\r\n\"files\":[]}\n";
    replaceInstallRecord(file(), text);
    EXPECT_EQ(readFile(file()), text);
}

TEST_F(InstallRecordTest, UnwritableRecordIsSilent) {
    const std::filesystem::path blocked = dir.path() / "folder";
    std::filesystem::create_directories(blocked);
    writeInstallRecord(blocked, {{"a", "b"}}, 1);  // a directory cannot be opened as a file
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
}

}  // namespace
