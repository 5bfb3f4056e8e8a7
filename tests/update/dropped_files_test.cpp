// The files a release no longer lists, removed after a complete update: only
// those the launcher installed and nobody changed since, never through a link.
#include "update/cleanup/dropped_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "net/server_manifest.h"
#include "support/symlink.h"
#include "update/record/install_record.h"
#include "update_run_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kRemovedOne = "status:Suppression de 1 fichier(s) retire(s) de la version.";

class DroppedFilesTest : public UpdateRunTest {
protected:
    fs::path list() const { return dir() / "patch_dropped.json"; }

    // v1 installed and recorded by a first run.
    void install(const ReleaseBuilder& v1) {
        publish(v1);
        run();
        ASSERT_EQ(outcome, UpdateOutcome::Updated);
    }

    bool logged(const std::string& line) const {
        const std::vector<std::string> log = install_.debugLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    static bool says(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
};

// What stands at each name after v2, which lists only Korvale.exe (changed) and Data/keep.res.
TEST_F(DroppedFilesTest, OnlyUnchangedFilesThatTheLauncherInstalledGo) {
    ReleaseBuilder v1;
    v1.version(1)
        .add("Korvale.exe", "client v1")
        .add("Data/keep.res", "kept by v2")
        .add("Data/Maps/a.res", "map a")
        .add("Data/Maps/b.res", "map b")
        .add("Model/gone.bin", "model")
        .add("Maps/only.res", "alone in its folder");
    install(v1);
    writeFile(dir() / "Data/Maps/b.res", "map b, edited");    // changed by the player
    writeFile(dir() / "Data/Maps/mine.res", "player's map");  // never recorded
    writeFile(dir() / "Model/stray.bin", "player's model");   // the residual sweep's

    ReleaseBuilder v2;
    v2.version(2).add("Korvale.exe", "client v2").add("Data/keep.res", "kept by v2");
    publish(v2);
    const std::vector<std::string> lines = run();
    EXPECT_EQ(outcome, UpdateOutcome::Updated);

    struct Expected {
        const char* path;
        const char* content;  // nullptr: removed
    };
    for (const Expected& e :
         {Expected{"Data/Maps/a.res", nullptr}, Expected{"Model/gone.bin", nullptr}, Expected{"Maps/only.res", nullptr},
          Expected{"Data/Maps/b.res", "map b, edited"}, Expected{"Data/Maps/mine.res", "player's map"},
          Expected{"Data/keep.res", "kept by v2"}, Expected{"Korvale.exe", "client v2"}}) {
        if (e.content) {
            EXPECT_EQ(readFile(dir() / e.path), e.content) << e.path;
        } else {
            EXPECT_FALSE(fs::exists(fs::symlink_status(dir() / e.path))) << e.path;
        }
    }
    EXPECT_FALSE(fs::exists(dir() / "Maps"));  // left empty
    EXPECT_TRUE(fs::is_directory(dir() / "Data/Maps"));

    // Each file said once: the dropped ones by their line, the player's own by the residual sweep's.
    EXPECT_TRUE(says(lines, "status:Suppression de 3 fichier(s) retire(s) de la version."))
        << ::testing::PrintToString(lines);
    const auto residual = std::find_if(lines.begin(), lines.end(),
                                       [](const std::string& l) { return l.find("residuel(s)") != std::string::npos; });
    ASSERT_NE(residual, lines.end());
    EXPECT_TRUE(residual->starts_with("status:1 fichier(s) residuel(s)")) << *residual;
    EXPECT_NE(residual->find("stray.bin"), std::string::npos) << *residual;
    EXPECT_EQ(lines.back(), "ready:1");

    for (const char* line :
         {"DroppedFile Data/Maps/a.res removed", "DroppedFile Model/gone.bin removed",
          "DroppedFile Maps/only.res removed", "DroppedFile Data/Maps/b.res kept: changed since it was installed"})
        EXPECT_TRUE(logged(line)) << line;
    EXPECT_FALSE(fs::exists(list()));
    EXPECT_EQ(readFile(record()), v2.manifestText());

    // Nothing left to say at the next run.
    EXPECT_EQ(run(), (std::vector<std::string>{kConnecting, "server:1", "versions:2,2", "status:A jour.", "ready:1"}));
}

// A release that only drops files has nothing to fetch, and still drops them.
TEST_F(DroppedFilesTest, AReleaseThatOnlyDropsFilesRemovesThem) {
    ReleaseBuilder v1;
    v1.version(1).add("Korvale.exe", "client").add("Data/Maps/a.res", "map a");
    install(v1);
    ReleaseBuilder v2;
    v2.version(2).add("Korvale.exe", "client");
    publish(v2);
    EXPECT_EQ(run(), (std::vector<std::string>{kConnecting, "server:1", "versions:1,2", kRemovedOne, "status:A jour.",
                                               "ready:1"}));
    EXPECT_FALSE(fs::exists(dir() / "Data/Maps/a.res"));
    EXPECT_FALSE(fs::exists(list()));
    EXPECT_EQ(run(), (std::vector<std::string>{kConnecting, "server:1", "versions:1,2", "status:A jour.", "ready:1"}));
}

// A file the release spells anew (another case, beyond ASCII too) is one file
// on a disk that folds case: it is not dropped.
TEST_F(DroppedFilesTest, APathSpelledAnewIsNotDropped) {
    ReleaseBuilder v1;
    v1.version(1).add("Korvale.exe", "client").add("Data/\xC3\xA9t\xC3\xA9.res", "summer").add("Data/fix.res", "fix");
    install(v1);
    ReleaseBuilder v2;
    v2.version(2).add("Korvale.exe", "client").add("DATA/\xC3\x89T\xC3\x89.RES", "summer").add("data/FIX.res", "fix");
    publish(v2);
    const std::vector<std::string> lines = run();
    EXPECT_EQ(lines.back(), "ready:1");
    EXPECT_EQ(readFile(dir() / narrowToPath("Data/\xC3\xA9t\xC3\xA9.res")), "summer");
    EXPECT_EQ(readFile(dir() / "Data/fix.res"), "fix");
    EXPECT_FALSE(fs::exists(list()));
}

// Neither a link at the name nor a linked folder above it is followed: the
// file elsewhere and the link stay.
TEST_F(DroppedFilesTest, NothingIsReachedThroughALink) {
    struct Case {
        const char* name;
        const char* dropped;  // the recorded path
        bool folder;          // the link stands for its folder, else for the file
    };
    // The folder first: Wine makes no link to a file, and that case skips.
    for (const Case c : {Case{"linked folder", "Linked/a.res", true}, Case{"link at the name", "Data/a.res", false}}) {
        SCOPED_TRACE(c.name);
        TestInstallDir install;
        TempDir outside;
        ReleaseBuilder v1;
        v1.version(1).add("Korvale.exe", "client").add(c.dropped, "map a");
        publish(v1);
        PatcherContext context = install.context(server.baseUrl());
        ASSERT_EQ(runUpdate(channel, context, {.clock = &clock, .http = {}}), UpdateOutcome::Updated);
        const fs::path at = install.dir() / c.dropped;
        const fs::path link = c.folder ? at.parent_path() : at;
        fs::rename(link, outside / "moved");
        if (!makeSymlink(outside / "moved", link, c.folder)) GTEST_SKIP() << kNoSymlink;

        ReleaseBuilder v2;
        v2.version(2).add("Korvale.exe", "client");
        publish(v2);
        channel.clear();
        EXPECT_EQ(runUpdate(channel, context, {.clock = &clock, .http = {}}), UpdateOutcome::UpToDate);
        EXPECT_EQ(readFile(c.folder ? outside / "moved/a.res" : outside / "moved"), "map a");
        EXPECT_TRUE(isSymlink(link));
        const std::vector<std::string> log = install.debugLog();
        EXPECT_NE(std::find(log.begin(), log.end(),
                            "DroppedFile " + std::string(c.dropped) + " kept: reached through a link"),
                  log.end());
        const std::vector<std::string> lines = channel.statusLines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.starts_with("Suppression"); }),
                  0);
    }
}

// A record or a list that names the launcher's files or protected paths (an
// old or a forged one) removes none of them.
TEST_F(DroppedFilesTest, LauncherFilesAndProtectedPathsAreKept) {
    const std::vector<std::pair<std::string, std::string>> files = {{"patcher.ini", "BaseUrl=http://x\n"},
                                                                    {"Patcher.exe", "launcher"},
                                                                    {"Client/zhon.ini", "settings"},
                                                                    {"Client/log/today.txt", "log"},
                                                                    {"Data/a.res", "map a"}};
    RecordedHashes named;
    for (const auto& [path, content] : files) {
        writeFile(dir() / path, content);
        named[path] = sha256Hex(content);
    }
    for (const bool asList : {false, true}) {
        SCOPED_TRACE(asList ? "saved list" : "install record");
        writeFile(dir() / "Data/a.res", "map a");
        ASSERT_TRUE(writeInstallRecord(asList ? list() : record(), named, 1));
        ReleaseBuilder release;
        release.version(2).add("Korvale.exe", "client");
        publish(release);
        const std::vector<std::string> lines = run();
        EXPECT_TRUE(says(lines, kRemovedOne)) << ::testing::PrintToString(lines);
        EXPECT_FALSE(fs::exists(dir() / "Data/a.res"));
        for (const auto& [path, content] : files) {
            if (path == "Data/a.res") continue;
            EXPECT_EQ(readFile(dir() / path), content) << path;
        }
        EXPECT_FALSE(fs::exists(list()));
        fs::remove(record());
    }
}

// A run killed after it saved the list (the record already replaced, some
// files still there): the next run removes them, except what the release
// lists again or the player changed since.
TEST_F(DroppedFilesTest, AListAKilledRunLeftIsFinishedByTheNext) {
    ReleaseBuilder v2;
    v2.version(2).add("Korvale.exe", "client").add("Data/back.res", "listed again");
    install(v2);
    writeFile(dir() / "Data/Maps/a.res", "map a");
    writeFile(dir() / "Data/Maps/b.res", "map b, edited");
    ASSERT_TRUE(writeInstallRecord(list(),
                                   {{"Data/Maps/a.res", sha256Hex("map a")},
                                    {"Data/Maps/b.res", sha256Hex("map b")},
                                    {"Data/back.res", sha256Hex("listed again")},
                                    {"Data/Maps/gone.res", sha256Hex("removed before the kill")}},
                                   2));
    EXPECT_EQ(run(), (std::vector<std::string>{kConnecting, "server:1", "versions:2,2", kRemovedOne, "status:A jour.",
                                               "ready:1"}));
    EXPECT_FALSE(fs::exists(dir() / "Data/Maps/a.res"));
    EXPECT_EQ(readFile(dir() / "Data/Maps/b.res"), "map b, edited");
    EXPECT_EQ(readFile(dir() / "Data/back.res"), "listed again");
    EXPECT_FALSE(fs::exists(list()));
}

// The list is saved before the record forgets the dropped files: a record
// that is already the new manifest's copy still leaves them to the list.
TEST(DroppedFilesList, SavedFromThePreviousRecordWithWhatAKilledRunLeft) {
    TempDir dir;
    writeFile(dir / "Data/a.res", "a");
    writeFile(dir / "Data/b.res", "b");
    writeFile(dir / "Data/listed.res", "listed");
    const fs::path list = dir / kDroppedFilesName;
    ASSERT_TRUE(writeInstallRecord(list, {{"Data/b.res", "digest of b"}}, 1));
    ServerManifest manifest;
    manifest.version = 2;
    manifest.files.push_back({.path = "Data/listed.res", .size = 6, .sha256 = "digest", .url = {}});
    saveDroppedFiles(dir.path(),
                     {{"Data/a.res", "digest of a"}, {"Data/listed.res", "old digest"}, {"Data/missing.res", "d"}},
                     manifest);
    std::int32_t version = 0;
    EXPECT_EQ(readInstallRecord(list, version),
              (RecordedHashes{{"Data/a.res", "digest of a"}, {"Data/b.res", "digest of b"}}));
    EXPECT_EQ(version, 2);

    // A list left is kept until its files are listed again or gone; then there is none.
    saveDroppedFiles(dir.path(), {}, manifest);
    EXPECT_TRUE(fs::exists(list));
    for (const char* path : {"Data/a.res", "Data/b.res"}) manifest.files.push_back({path, 1, "digest", {}});
    saveDroppedFiles(dir.path(), {}, manifest);
    EXPECT_FALSE(fs::exists(list));
}

}  // namespace
