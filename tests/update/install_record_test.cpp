/*
 * Checks how the install record, a JSON file of a version and the digests of files by path, is
 * written, read back and replaced. The tests put a file at the record's path, call the writer or
 * reader on it, then compare bytes on disk, the returned map and the version passed by reference.
 * Two JSON shapes are read: the short form written here and a full server manifest. The later
 * tests make writes fail with folders, size limits and links, and look for the previous text,
 * leftover temporary files and the debug log. Staging comes before commit, and a dropped stage
 * leaves nothing to commit.
 */
#include "update/record/install_record.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/mini_json.h"
#include "core/text.h"
#include "net/server_manifest.h"
#include "support/file_size_limit.h"
#include "support/symlink.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The install directory of the process is the test's, so that the debug log
// lines of a failed write land there.
class InstallRecordTest : public ::testing::Test {
protected:
    TestInstallDir install;
    // The temporary copies are looked for under this same name with ".tmp" (a write under way) or
    // ".next" (a staged text) appended.
    fs::path file() const { return install.dir() / "patch_manifest.json"; }
};

TEST_F(InstallRecordTest, RecordFormIsTheExactText) {
    // Given out of order on purpose: the text comes out in byte order of the paths, so "B.txt"
    // (0x42) precedes "Data/a.res" (0x44) and "b.txt" (0x62). The expected text has no line end
    // after the last brace.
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
    // Paths that differ only in case or slash direction stay separate keys, and the digests keep
    // their case; an empty digest survives too.
    const RecordedHashes hashes{{"Data\\x.res", "ABCDEF"}, {"data/x.res", "abcdef"}, {"z", ""}};
    // The empty map is written second, over the longer record, so entries left from the first pass
    // would show up in the comparison.
    for (const RecordedHashes& written : {hashes, RecordedHashes{}}) {
        writeInstallRecord(file(), written, -4);
        // Starts at a value that was not written, so the check on -4 passes only if the read sets
        // it.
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
    // Of the two entries for "a" the later digest wins, "33" over "11". The entry with neither
    // path nor digest is not dropped: it reads as an empty path with an empty digest.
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
    // The overload given the manifest text and its parsed form must agree with the plain read when
    // the file holds exactly that text.
    EXPECT_EQ(readInstallRecord(file(), knownVersion, manifestText, manifest), parsed);
    EXPECT_EQ(knownVersion, parsedVersion);
    // Pins the actual content, since two equally wrong reads would also compare equal. The last
    // "a" wins, and "../x" is returned as it stands: reading does not filter paths.
    EXPECT_EQ(parsed, (RecordedHashes{{"a", "3"}, {"../x", "2"}}));

    // A record that differs from the manifest is read for what it holds.
    writeInstallRecord(file(), {{"b", "4"}}, 2);
    std::int32_t version = 0;
    EXPECT_EQ(readInstallRecord(file(), version, manifestText, manifest), (RecordedHashes{{"b", "4"}}));
    EXPECT_EQ(version, 2);
    std::filesystem::remove(file());
    // With the file gone the read gives an empty map and must not touch the version, even though
    // the manifest passed in carries 8.
    version = 5;
    EXPECT_TRUE(readInstallRecord(file(), version, manifestText, manifest).empty());
    EXPECT_EQ(version, 5);
}

// The record as MiniJson writes the tree of its values.
std::string recordWrittenAsTree(const RecordedHashes& hashes, std::int32_t version) {
    MiniJson::Value files = MiniJson::Value::array();
    for (const auto& [path, sha256] : hashes) {
        MiniJson::Value item = MiniJson::Value::object();
        item.append("path", MiniJson::Value(path));
        item.append("sha256", MiniJson::Value(sha256));
        files.append(std::move(item));
    }
    MiniJson::Value root = MiniJson::Value::object();
    // The tree holds numbers as double, which represents any 32-bit integer exactly, so the
    // smallest and largest versions lose nothing here.
    root.append("version", MiniJson::Value(static_cast<double>(version)));
    root.append("files", std::move(files));
    std::ostringstream out;
    MiniJson::write(root, out, 0);
    return out.str();
}

TEST_F(InstallRecordTest, RecordTextIsWhatTheJsonWriterWrites) {
    struct Case {
        const char* name;
        RecordedHashes hashes;
        std::int32_t version;
    };
    // The string with a NUL inside is built with an explicit length of 7 (n, u, l, NUL, x, 0x01,
    // 0x1f), because construction from a plain literal would stop at the NUL.
    const Case cases[] = {
        {"no files", {}, 0},
        {"one file", {{"a", "11"}}, 3},
        {"escaped bytes", {{"q\"uote\\back/slash", "\n\r\t"}, {std::string("nul\0x\x01\x1f", 7), "\x7f\xc3\xa9"}}, 12},
        {"empty path and digest", {{"", ""}, {"Data/b.res", std::string(64, 'f')}}, -1},
        {"smallest version", {{"a", "b"}}, std::numeric_limits<std::int32_t>::min()},
        {"largest version", {{"a", "b"}}, std::numeric_limits<std::int32_t>::max()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(installRecordText(c.hashes, c.version), recordWrittenAsTree(c.hashes, c.version)) << c.name;
}

TEST_F(InstallRecordTest, ARecordAlmostTheManifestIsReadForWhatItHolds) {
    const std::string manifestText = R"({"version": 8, "files": [{"path": "a", "sha256": "1"}]})";
    ServerManifest manifest;
    std::string error;
    ASSERT_TRUE(parseManifest(manifestText, manifest, error));
    struct Case {
        const char* name;
        std::string content;
        RecordedHashes expected;
        std::int32_t version;
    };
    std::string lastDigitChanged = manifestText;
    // The search stops at the opening quote of "1", so one further is the digit itself. The length
    // stays the same, and only a comparison of content can tell this record from the manifest.
    lastDigitChanged[lastDigitChanged.find("\"1\"") + 1] = '2';
    // A trailing space is still valid JSON and gives the same entries. Without its last brace the
    // text does not parse, so the result is empty and the version keeps the 5 set before the read,
    // not the manifest's 8.
    const Case cases[] = {
        {"one byte changed", lastDigitChanged, {{"a", "2"}}, 8},
        {"longer", manifestText + " ", {{"a", "1"}}, 8},
        {"cut short", manifestText.substr(0, manifestText.size() - 1), {}, 5},
        {"empty", "", {}, 5},
    };
    for (const Case& c : cases) {
        writeFile(file(), c.content);
        std::int32_t version = 5;
        EXPECT_EQ(readInstallRecord(file(), version, manifestText, manifest), c.expected) << c.name;
        EXPECT_EQ(version, c.version) << c.name;
    }
    // A record as large as a big manifest, equal to it, and one differing in its last piece.
    std::string large = R"({"version": 9, "files": [)";
    for (int i = 0; i < 20000; ++i)
        large += (i ? "," : "") + std::string(R"({"path": "f)") + std::to_string(i) + R"(", "sha256": "d"})";
    large += "]}";
    ServerManifest largeManifest;
    ASSERT_TRUE(parseManifest(large, largeManifest, error));
    writeFile(file(), large);
    std::int32_t version = 0;
    EXPECT_EQ(readInstallRecord(file(), version, large, largeManifest).size(), 20000u);
    std::string changed = large;
    // The last digest belongs to the last entry, f19999. Changing it keeps the size and leaves a
    // long equal stretch before the difference, so a comparison that stopped early would return
    // "d".
    changed[changed.rfind("\"d\"") + 1] = 'e';
    writeFile(file(), changed);
    const RecordedHashes read = readInstallRecord(file(), version, large, largeManifest);
    EXPECT_EQ(read.at("f19999"), "e");
}

TEST_F(InstallRecordTest, UnusableFilesLeaveTheVersionAlone) {
    struct Case {
        const char* name;
        const char* content;
    };
    // The truncated text already contains a complete version 3, yet the caller's 5 must stay:
    // nothing is handed out from a record that fails to parse.
    const Case cases[] = {{"empty file", ""}, {"opening brace", "{"}, {"truncated", "{\"version\": 3, \"fi"}};
    for (const Case& c : cases) {
        writeFile(file(), c.content);
        std::int32_t version = 5;
        EXPECT_TRUE(readInstallRecord(file(), version).empty()) << c.name;
        EXPECT_EQ(version, 5) << c.name;
    }
    std::int32_t version = 5;
    EXPECT_TRUE(readInstallRecord(install.dir() / "missing.json", version).empty());
    EXPECT_EQ(version, 5);
    // A folder at the name once gave a bogus size and threw std::bad_alloc.
    const fs::path folder = install.dir() / "folder.json";
    fs::create_directories(folder / "x");
    EXPECT_TRUE(readInstallRecord(folder, version).empty());
    EXPECT_EQ(version, 5);
    EXPECT_FALSE(installRecordIsCopyOf(folder, "{}"));
}

TEST_F(InstallRecordTest, OtherJsonShapesGiveVersionZero) {
    // Unlike broken text, these parse as JSON, so the version is set: it becomes 0 when the root
    // is an array, when the field is absent, or when it is a string rather than a number.
    for (const char* text : {"[1, 2]", "{\"files\": 3}", "{\"version\": \"9\"}"}) {
        writeFile(file(), text);
        std::int32_t version = 5;
        EXPECT_TRUE(readInstallRecord(file(), version).empty()) << text;
        EXPECT_EQ(version, 0) << text;
    }
}

TEST_F(InstallRecordTest, ReplacementWritesTheTextUnchanged) {
    writeInstallRecord(file(), {{"a", "b"}}, 1);
    // The mix of CR LF and bare LF shows any line-end translation or reformatting on the way to
    // disk.
    const std::string text = "{\"version\":3,\r\n\"files\":[]}\n";
    replaceInstallRecord(file(), text);
    EXPECT_EQ(readFile(file()), text);
}

TEST_F(InstallRecordTest, AnUnwritableRecordIsReportedAndLogged) {
    const fs::path blocked = install.dir() / "folder";
    fs::create_directories(blocked / "inside");
    EXPECT_FALSE(writeInstallRecord(blocked, {{"a", "b"}}, 1));  // a folder cannot become the record
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    // The failed write must also clear away its temporary file.
    EXPECT_FALSE(fs::exists(install.dir() / "folder.tmp"));
    const std::vector<std::string> log = install.debugLog();
    ASSERT_EQ(log.size(), 1u);
    // A search from position 0 that returns 0 is a prefix test; the error number that follows is
    // left open because it depends on the platform.
    EXPECT_EQ(log[0].rfind("WriteFile " + pathToNarrow(blocked) + " err=", 0), 0u) << log[0];
}

// The record is written beside and renamed into place: a write that fails
// leaves the previous record whole.
TEST_F(InstallRecordTest, AFailedWriteKeepsThePreviousRecord) {
    ASSERT_TRUE(writeInstallRecord(file(), {{"Data/a.res", "aa"}}, 4));
    const std::string previous = readFile(file());
    // A folder occupies the temporary name, so the new text cannot be written there. The child
    // inside keeps a plain remove from clearing the folder out of the way.
    fs::create_directories(install.dir() / "patch_manifest.json.tmp/blocking");
    EXPECT_FALSE(writeInstallRecord(file(), {{"Data/a.res", "aa"}, {"Data/b.res", "bb"}}, 5));
    EXPECT_FALSE(replaceInstallRecord(file(), "{\"version\": 6}"));
    EXPECT_EQ(readFile(file()), previous);
}

#ifndef _WIN32
// A disk that fills up during the write: the record keeps its previous text
// instead of a truncated one (a file-size limit stands in for the full disk).
TEST_F(InstallRecordTest, AFullDiskKeepsThePreviousRecord) {
    ASSERT_TRUE(writeInstallRecord(file(), {{"Data/a.res", "aa"}}, 4));
    const std::string previous = readFile(file());
    RecordedHashes many;
    // The digests alone take 200 * 64 = 12800 bytes, well past the limit of 4096, so the write is
    // bound to break off partway.
    for (int i = 0; i < 200; ++i) many["Data/file" + std::to_string(i) + ".res"] = std::string(64, 'a');

    // The limit lives only inside the lambda, so it has ended before the checks below read files
    // or report anything.
    const bool written = [&] {
        const FileSizeLimit full(4096);
        return writeInstallRecord(file(), many, 5);
    }();

    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(file()), previous);
    EXPECT_FALSE(fs::exists(install.dir() / "patch_manifest.json.tmp"));
}
#endif

// A record far larger than one piece of the writer: the same text as the
// map gives, and a disk that fills up after its first pieces keeps the
// previous record.
TEST_F(InstallRecordTest, ARecordOfManyPiecesIsWrittenWholeOrNotAtAll) {
    RecordedHashes many;
    // The quote in each path makes the writer escape as it goes, and the remainders 7 and 9 vary
    // folders and digests so that misplaced pieces would change the text.
    for (int i = 0; i < 20000; ++i)
        many["Data/pack" + std::to_string(i % 7) + "/f\"" + std::to_string(i)] =
            std::string(60, 'c') + std::to_string(i % 9);
    RecordedFiles files;
    // Filled in the map's key order, so the list can be compared with the text made from the map.
    for (const auto& [path, digest] : many) files.push_back({path, digest});
    const std::string text = installRecordText(many, 3);
    ASSERT_GT(text.size(), 2u << 20);
    ASSERT_TRUE(writeRecordedFiles(file(), files, 3));
    EXPECT_EQ(readFile(file()), text);

#ifndef _WIN32
    // One file fewer and another version make the new text differ from the old, so a record
    // replaced by mistake would be noticed. The limit of 1 MiB is under half of the text, which
    // exceeds 2 MiB.
    files.pop_back();
    const bool written = [&] {
        const FileSizeLimit full(1 << 20);
        return writeRecordedFiles(file(), files, 4);
    }();
    EXPECT_FALSE(written);
    EXPECT_EQ(readFile(file()), text);
    EXPECT_FALSE(fs::exists(install.dir() / "patch_manifest.json.tmp"));
#endif
}

// A link planted at the record's name (or at the name it is written under) is
// replaced, never written through.
TEST_F(InstallRecordTest, ALinkAtTheRecordIsReplacedNotFollowed) {
    TempDir outside;
    writeFile(outside / "target.txt", "precious");
    // The second name matters as much as the first: writing through a link at the temporary name
    // would overwrite the target, and the rename would then put the link itself at the record's
    // name. Hence the checks on both the target and the record.
    for (const char* linkName : {"patch_manifest.json", "patch_manifest.json.tmp"}) {
        SCOPED_TRACE(linkName);
        fs::remove(file());
        if (!makeSymlink(outside / "target.txt", install.dir() / linkName)) GTEST_SKIP() << kNoSymlink;
        EXPECT_TRUE(writeInstallRecord(file(), {{"a", "b"}}, 1));
        EXPECT_EQ(readFile(outside / "target.txt"), "precious");
        EXPECT_FALSE(isSymlink(file()));
        EXPECT_EQ(readFile(file()), installRecordText({{"a", "b"}}, 1));
        EXPECT_TRUE(replaceInstallRecord(file(), "{}"));
        EXPECT_EQ(readFile(outside / "target.txt"), "precious");
        // Removing a link takes away the link and not its target, and a name that is already gone
        // is no error.
        fs::remove(install.dir() / linkName);
    }
}

// A staged manifest text leaves the record as it is until it is committed;
// the commit puts exactly the staged bytes in place, through no link.
TEST_F(InstallRecordTest, AStagedTextBecomesTheRecordOnlyWhenCommitted) {
    ASSERT_TRUE(writeInstallRecord(file(), {{"a", "1"}}, 4));
    const std::string previous = readFile(file());
    const std::string text = "{\"version\": 5,\r\n\"files\": [{\"path\": \"a\", \"sha256\": \"2\"}]}\n";
    ASSERT_TRUE(stageInstallRecord(file(), text));
    // This write comes after staging and must not disturb the staged copy, nor may the staged copy
    // block it; the next check confirms that the record really changed.
    ASSERT_TRUE(writeInstallRecord(file(), {{"a", "1"}, {"b", "3"}}, 4));  // the steps go on writing
    EXPECT_NE(readFile(file()), previous);
    EXPECT_TRUE(commitStagedInstallRecord(file()));
    // The staged text wins over the later write: the entry "b" is gone and the CR LF is intact.
    EXPECT_EQ(readFile(file()), text);
    EXPECT_FALSE(fs::exists(install.dir() / "patch_manifest.json.next"));
    EXPECT_TRUE(install.debugLog().empty());

    TempDir outside;
    writeFile(outside / "target.txt", "precious");
    fs::remove(file());
    // Where links cannot be made only the remainder is skipped; the checks above have already run.
    if (!makeSymlink(outside / "target.txt", file())) GTEST_SKIP() << kNoSymlink;
    ASSERT_TRUE(stageInstallRecord(file(), text));
    EXPECT_TRUE(commitStagedInstallRecord(file()));
    EXPECT_FALSE(isSymlink(file()));
    EXPECT_EQ(readFile(file()), text);
    EXPECT_EQ(readFile(outside / "target.txt"), "precious");
}

// Nothing staged, or a staged copy dropped, commits nothing: the record stays
// and the failure has its line in the debug log.
TEST_F(InstallRecordTest, ACommitWithoutAStagedTextKeepsTheRecordAndIsLogged) {
    ASSERT_TRUE(writeInstallRecord(file(), {{"a", "1"}}, 4));
    const std::string previous = readFile(file());
    ASSERT_TRUE(stageInstallRecord(file(), "{}"));
    dropStagedInstallRecord(file());
    EXPECT_FALSE(fs::exists(install.dir() / "patch_manifest.json.next"));
    EXPECT_FALSE(commitStagedInstallRecord(file()));
    EXPECT_EQ(readFile(file()), previous);
    const std::vector<std::string> log = install.debugLog();
    // Exactly one line: staging and dropping log nothing, and only the failed commit does. It
    // names the record's own path, not that of the staged copy.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("WriteFile " + pathToNarrow(file()) + " err=", 0), 0u) << log[0];
}

}  // namespace
