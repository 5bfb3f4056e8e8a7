// Unpacking one bundle: which entries are written, which never are, and what
// a failing entry leaves behind.
#include "update/bundles/bundle_extract.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/symlink.h"
#include "support/temp_dir.h"
#include "support/release_builder.h"
#include "zip_archive_fixture.h"

namespace fs = std::filesystem;

namespace {

// Builds small zip archives in a temp folder, unpacks them with extractBundle and checks the
// result, the error text and the files on disk. archive() puts the zip beside the game folder,
// extract() passes it on with the fixture's install folder and claims, and allFiles() lists the
// whole temp root, so a file written outside the install folder shows as well. The claims live as
// long as the test and carry over from one extraction to the next. Tests that repeat a round with
// other thread counts therefore remove the written files and call claims.emplace() before the next
// round.
class BundleExtractTest : public ::testing::Test {
protected:
    TempDir temp;
    // Two levels below the temp root, so a name that climbs out still lands where allFiles()
    // looks: "../escape.res" would become game/escape.res. Must stay declared after temp, which it
    // is built from.
    const fs::path install = temp / "game" / "install";
    // Optional only so that emplace() can put a fresh object in its place between rounds;
    // extract() dereferences it and needs it to hold a value.
    std::optional<BundleClaims> claims{std::in_place};

    BundleExtractTest() { fs::create_directories(install); }

    // Calls that keep the default name share one path, so a test that needs two archives at the
    // same time must name them.
    fs::path archive(const std::vector<ZipFixtureEntry>& entries, const std::string& name = "b.zip") {
        writeFile(temp / name, buildZip(entries));
        return temp / name;
    }

    bool extract(const fs::path& zip, const std::set<std::string>& needed, std::string& error, int threads = 1,
                 std::uint32_t bundle = 0) {
        return extractBundle(zip, BundleExtraction{install, needed, threads, &*claims, bundle}, error);
    }

    // Every regular file under the temp root, relative to it.
    std::set<std::string> allFiles() const {
        // generic_string() gives forward slashes on Windows too, so the expected sets can be
        // written one way.
        std::set<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(temp.path()))
            if (e.is_regular_file()) out.insert(fs::relative(e.path(), temp.path()).generic_string());
        return out;
    }
};

TEST_F(BundleExtractTest, WritesOnlyTheNeededEntriesAndCreatesTheirFolders) {
    // On disk and in the archive, but not in the needed set. Its time is compared as well as its
    // content, so even a rewrite with the same bytes would show.
    writeFile(install / "Data/kept.res", "already correct");
    const auto before = fs::last_write_time(install / "Data/kept.res");
    ZipFixtureEntry folder = zipEntry("Data/", "");
    const fs::path zip =
        archive({folder, zipEntry("Data/kept.res", "would overwrite"), zipEntry("Data/deep/a.res", "alpha", true),
                 zipEntry("Data/b.res", "bravo"), zipEntry("Other/c.res", "charlie")});
    // A marker value: a successful call has to leave the caller's string as it was. The needed
    // name that the archive lacks is no error either, so callers must look for missing files
    // themselves.
    std::string error = "untouched";
    ASSERT_TRUE(extract(zip, {"Data/deep/a.res", "Data/b.res", "Listed/but/absent.res"}, error));
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(readFile(install / "Data/deep/a.res"), "alpha");
    EXPECT_EQ(readFile(install / "Data/b.res"), "bravo");
    EXPECT_EQ(readFile(install / "Data/kept.res"), "already correct");
    EXPECT_EQ(fs::last_write_time(install / "Data/kept.res"), before);
    EXPECT_FALSE(fs::exists(install / "Other"));
}

TEST_F(BundleExtractTest, HostileNamesAreNeverWrittenEvenWhenNeeded) {
    // Parent steps, absolute paths, backslashes and drive prefixes. "a..b.res" would stay inside
    // the folder, yet it is expected to be refused too.
    const std::vector<std::string> hostile = {
        "../escape.res", "../../game/escape2.res", "/tmp/absolute.res", "\\windows.res", "C:evil.res",
        "c:/evil2.res",  "Data/../../up.res",      "Data/..",           "a..b.res",      "Data/x/..\\y.res"};
    std::vector<ZipFixtureEntry> entries;
    std::set<std::string> needed;
    // Each name is both in the archive and in the needed set, so being unneeded cannot be what
    // keeps it out.
    for (const std::string& name : hostile) {
        entries.push_back(zipEntry(name, "hostile " + name));
        needed.insert(name);
    }
    entries.push_back(zipEntry("Data/fine.res", "fine"));
    needed.insert("Data/fine.res");
    const fs::path zip = archive(entries);
    std::string error;
    for (const int threads : {1, 4}) {
        ASSERT_TRUE(extract(zip, needed, error, threads));
        // The exact set for the whole temp root: the hostile entries are passed over without
        // failing the call, and the good entry behind them is still written.
        EXPECT_EQ(allFiles(), (std::set<std::string>{"b.zip", "game/install/Data/fine.res"}));
        // Without this the second round could pass on the file left by the first.
        fs::remove(install / "Data/fine.res");
        claims.emplace();
    }
    // An absolute name lies outside the temp root, where allFiles() cannot see it.
    EXPECT_FALSE(fs::exists("/tmp/absolute.res"));
}

TEST_F(BundleExtractTest, AnArchiveWithoutEntriesSucceedsAndWritesNothing) {
    std::string error;
    EXPECT_TRUE(extract(archive({}), {"Data/a.res"}, error));
    EXPECT_TRUE(fs::is_empty(install));
}

TEST_F(BundleExtractTest, WhatIsNotAZipArchiveIsUnreadable) {
    writeFile(temp / "junk.zip", "<html>not found</html>");
    std::string error;
    EXPECT_FALSE(extract(temp / "junk.zip", {"a"}, error));
    EXPECT_EQ(error, "archive illisible");
    // A path with no file behind it gives the same text as a file that is no zip.
    EXPECT_FALSE(extract(temp / "missing.zip", {"a"}, error));
    EXPECT_EQ(error, "archive illisible");
}

// The third needed entry is damaged: the first two stay written, the name of
// the third is the error, and with one thread nothing after it is started.
TEST_F(BundleExtractTest, TheFirstFailingEntryStopsTheExtractionAndNamesIt) {
    std::vector<ZipFixtureEntry> entries;
    std::set<std::string> needed;
    for (int i = 0; i < 6; ++i) {
        entries.push_back(
            zipEntry("Data/f" + std::to_string(i) + ".res", std::string(20000, char('a' + i)), i % 2 == 1));
        needed.insert(entries.back().name);
    }
    // The content stays intact and only the listed CRC-32 is wrong, so the fault is found by
    // checking what was unpacked.
    entries[2].crc = 12345;
    const fs::path zip = archive(entries);
    // With three threads, f3 to f5 may already be under way when f2 fails, so their absence is
    // checked for one thread only.
    for (const int threads : {1, 3}) {
        std::string error;
        EXPECT_FALSE(extract(zip, needed, error, threads)) << threads;
        EXPECT_EQ(error, "Data/f2.res") << threads;
        EXPECT_EQ(readFile(install / "Data/f0.res"), entries[0].content);
        EXPECT_EQ(readFile(install / "Data/f1.res"), entries[1].content);
        if (threads == 1) {
            for (int i = 3; i < 6; ++i) EXPECT_FALSE(fs::exists(install / entries[i].name)) << i;
        }
        fs::remove_all(install / "Data");
        claims.emplace();
    }
}

TEST_F(BundleExtractTest, AnEncryptedOrUnknownMethodEntryFailsTheExtraction) {
    ZipFixtureEntry encrypted = zipEntry("Data/secret.res", "secret");
    encrypted.encrypted = true;
    ZipFixtureEntry bzip2 = zipEntry("Data/packed.res", "packed");
    // Method 12 is bzip2 in the zip format; the other entries here are stored or deflated.
    bzip2.method = 12;
    for (const ZipFixtureEntry& bad : {encrypted, bzip2}) {
        std::string error;
        EXPECT_FALSE(extract(archive({zipEntry("Data/ok.res", "ok"), bad}), {"Data/ok.res", bad.name}, error));
        EXPECT_EQ(error, bad.name);
        // Unneeded, the same entry is simply skipped.
        EXPECT_TRUE(extract(archive({zipEntry("Data/ok.res", "ok"), bad}), {"Data/ok.res"}, error));
    }
}

// The claims carry over from the first call to the second. Bundle 1 finds Data/shared.res taken by
// bundle 0, leaves it alone and still succeeds with its own Data/b.res.
TEST_F(BundleExtractTest, APathIsUnpackedByTheFirstBundleThatTakesIt) {
    const fs::path first = archive({zipEntry("Data/shared.res", "from first"), zipEntry("Data/a.res", "a")}, "1.zip");
    const fs::path second = archive({zipEntry("Data/shared.res", "from second"), zipEntry("Data/b.res", "b")}, "2.zip");
    const std::set<std::string> needed = {"Data/shared.res", "Data/a.res", "Data/b.res"};
    std::string error;
    ASSERT_TRUE(extract(first, needed, error, 2, 0));
    ASSERT_TRUE(extract(second, needed, error, 2, 1));
    EXPECT_EQ(readFile(install / "Data/shared.res"), "from first");
    EXPECT_EQ(readFile(install / "Data/b.res"), "b");
    EXPECT_EQ(claims->owner("Data/shared.res"), 0u);
    EXPECT_EQ(claims->owner("Data/b.res"), 1u);
    EXPECT_EQ(claims->owner("Data/unclaimed.res"), std::nullopt);
}

// Four threads matter here: if both copies were written, either could finish last and the result
// would vary.
TEST_F(BundleExtractTest, ANameTwiceInOneArchiveIsWrittenOnceWithItsLastContent) {
    std::string error;
    ASSERT_TRUE(
        extract(archive({zipEntry("Data/a.res", "first"), zipEntry("Data/a.res", "last")}), {"Data/a.res"}, error, 4));
    EXPECT_EQ(readFile(install / "Data/a.res"), "last");
}

TEST_F(BundleExtractTest, ManyEntriesOnSeveralThreads) {
    std::vector<ZipFixtureEntry> entries;
    std::set<std::string> needed;
    // Sizes run from 100 to 399 bytes over seven folders, so threads share folders. Every fifth
    // entry is unneeded: 240 files are written and 60 must be absent, f0 and f5 among them.
    for (int i = 0; i < 300; ++i) {
        entries.push_back(zipEntry("Data/" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".res",
                                   std::string(static_cast<std::size_t>(100 + i), char('a' + i % 26)), i % 3 == 0));
        if (i % 5 != 0) needed.insert(entries.back().name);
    }
    std::string error;
    ASSERT_TRUE(extract(archive(entries), needed, error, 8));
    for (int i = 0; i < 300; ++i) {
        const fs::path file = install / entries[static_cast<std::size_t>(i)].name;
        if (i % 5 != 0)
            EXPECT_EQ(readFile(file), entries[static_cast<std::size_t>(i)].content) << i;
        else
            EXPECT_FALSE(fs::exists(file)) << i;
    }
}

// Every entry is written as a file of its own: a link at its name or at its
// part file is replaced, what it points to is never written; a folder linked
// elsewhere still receives its files.
TEST_F(BundleExtractTest, LinksAtAnEntryOrItsPartFileAreReplacedNeverFollowed) {
    // A second temp folder plays the place the links lead to, so a write through a link changes a
    // file that is compared below.
    TempDir outside;
    writeFile(outside / "victim-a", "kept");
    writeFile(outside / "victim-b", "kept too");
    fs::create_directories(install / "Data");
    fs::create_directories(outside / "moved");
    if (!makeSymlink(outside / "victim-a", install / "Data/a.res") ||
        !makeSymlink(outside / "victim-b", install / "Data/b.res.part"))
        GTEST_SKIP() << kNoSymlink;
    if (!makeSymlink(outside / "moved", install / "Moved", true)) GTEST_SKIP() << kNoSymlink;
    std::string error;
    ASSERT_TRUE(extract(
        archive({zipEntry("Data/a.res", "alpha"), zipEntry("Data/b.res", "bravo"), zipEntry("Moved/c.res", "charlie")}),
        {"Data/a.res", "Data/b.res", "Moved/c.res"}, error));
    EXPECT_EQ(readFile(outside / "victim-a"), "kept");
    EXPECT_EQ(readFile(outside / "victim-b"), "kept too");
    EXPECT_FALSE(isSymlink(install / "Data/a.res"));
    EXPECT_EQ(readFile(install / "Data/a.res"), "alpha");
    EXPECT_EQ(readFile(install / "Data/b.res"), "bravo");
    // symlink_status looks at the link itself; a plain exists() follows it and would miss a link
    // whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(install / "Data/b.res.part")));
    EXPECT_EQ(readFile(outside / "moved/c.res"), "charlie");
}

// With the manifest's sizes and digests, an entry of other content, or one
// that says it is larger than its file, is refused: the file in place stays as
// it was and no part file is left.
TEST_F(BundleExtractTest, EntriesOtherThanTheManifestListsAreRefusedAndLeaveTheFileAlone) {
    // The manifest's digest and size fit the real five bytes, so only the entry's own claim of 1
    // GiB can get it refused.
    ZipFixtureEntry huge = zipEntry("Data/huge.res", "small", true);
    huge.listedSize = std::uint64_t{1} << 30;
    const std::map<std::string, std::string> sha256 = {{"Data/ok.res", sha256Hex("ok")},
                                                       {"Data/wrong.res", sha256Hex("right")},
                                                       {"Data/huge.res", sha256Hex("small")}};
    // "right" and "wrong" are both five bytes long: the size check passes for Data/wrong.res and
    // the digest has to tell them apart.
    const std::map<std::string, std::uint64_t> sizes = {
        {"Data/ok.res", 2}, {"Data/wrong.res", 5}, {"Data/huge.res", 5}};
    writeFile(install / "Data/wrong.res", "older");
    RefusedEntries refused;
    const std::set<std::string> needed = {"Data/ok.res", "Data/wrong.res", "Data/huge.res"};
    std::string error;
    // A refused entry does not fail the call, unlike a damaged one; the caller learns of it from
    // the refused set alone.
    ASSERT_TRUE(extractBundle(
        archive({zipEntry("Data/ok.res", "ok"), zipEntry("Data/wrong.res", "wrong"), huge}),
        BundleExtraction{install, needed, 2, &*claims, 0, ExpectedFiles{&sha256, &sizes}, &refused}, error));
    EXPECT_EQ(readFile(install / "Data/ok.res"), "ok");
    EXPECT_EQ(readFile(install / "Data/wrong.res"), "older");
    EXPECT_FALSE(fs::exists(install / "Data/huge.res"));
    EXPECT_FALSE(refused.contains("Data/ok.res"));
    EXPECT_TRUE(refused.contains("Data/wrong.res"));
    EXPECT_TRUE(refused.contains("Data/huge.res"));
    EXPECT_EQ(allFiles(), (std::set<std::string>{"b.zip", "game/install/Data/ok.res", "game/install/Data/wrong.res"}));
}

}  // namespace
