// The update run end to end: what it fetches, keeps, records and says.
#include "update/update_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "support/file_size_limit.h"
#include "support/skip_reasons.h"
#include "support/test_certificate.h"
#include "update/record/install_record.h"
#include "update/launch/self_update_swap.h"
#include "update_run_fixture.h"

namespace fs = std::filesystem;

namespace {

TEST_F(UpdateRunTest, FreshInstallFetchesEverythingAndStoresTheManifest) {
    const ReleaseBuilder release = threeFiles();
    publish(release);
    EXPECT_EQ(run(),
              (std::vector<std::string>{kConnecting, "server:1", "versions:0,5", "status:3 fichier(s) a telecharger...",
                                        "versions:5,5", "status:Pret a jouer.", "ready:1"}));
    EXPECT_EQ(outcome, UpdateOutcome::Updated);
    for (const ReleaseFile& f : release.files()) EXPECT_EQ(readFile(dir() / f.path), f.content) << f.path;
    EXPECT_EQ(readFile(record()), release.manifestText());

#ifndef _WIN32
    // The client is installed startable; the other files are not made programs.
    for (const ReleaseFile& f : release.files()) {
        const auto perms = fs::status(dir() / f.path).permissions();
        EXPECT_EQ((perms & fs::perms::owner_exec) != fs::perms::none, f.path == "Korvale.exe") << f.path;
    }
#endif

    const auto progress = lastProgress();
    ASSERT_FALSE(progress.empty());
    const ProgressRecord& last = progress.back();
    EXPECT_EQ(last.percent, 100);
    EXPECT_EQ(last.fileIndex, 3);
    EXPECT_EQ(last.fileCount, 3);
    EXPECT_EQ(last.totalBytes, 9u + 5u + 6u);
    EXPECT_EQ(last.downloadedBytes, last.totalBytes);
}

TEST_F(UpdateRunTest, UpToDateAsksForTheManifestOnly) {
    publish(threeFiles());
    run();
    const std::size_t before = server.requests().size();
    EXPECT_EQ(run(), (std::vector<std::string>{kConnecting, "server:1", "versions:5,5", "status:A jour.", "ready:1"}));
    EXPECT_EQ(outcome, UpdateOutcome::UpToDate);
    // A full bar, not "A jour." beside 0%.
    const auto progress = lastProgress();
    ASSERT_EQ(progress.size(), 1u);
    EXPECT_EQ(progress[0].percent, 100);
    EXPECT_EQ(progress[0].downloadedBytes, 9u + 5u + 6u);
    EXPECT_EQ(progress[0].totalBytes, 9u + 5u + 6u);
    EXPECT_EQ(progress[0].fileIndex, 3);
    EXPECT_EQ(progress[0].fileCount, 3);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().path, "/patch/version.json");
}

TEST_F(UpdateRunTest, FilesCopiedByHandAreFoundAndRecordedWithVersionZero) {
    ReleaseBuilder release;
    release.version(9).addMany(30);
    publish(release);
    release.installTo(dir());
    EXPECT_EQ(run(),
              (std::vector<std::string>{
                  kConnecting, "server:1", "versions:0,9", "status:Verification des fichiers deja presents (1)...",
                  "status:Verification des fichiers deja presents (26)...",
                  "status:30 fichier(s) deja corrects retrouves sur le disque.", "status:A jour.", "ready:1"}));
    std::int32_t version = -1;
    EXPECT_EQ(readInstallRecord(record(), version).size(), 30u);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(readFile(record()).find("\"bundles\""), std::string::npos);  // record form

    // Now vouched for: nothing is hashed again, and the version stays 0.
    EXPECT_EQ(run(), (std::vector<std::string>{kConnecting, "server:1", "versions:0,9", "status:A jour.", "ready:1"}));
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(UpdateRunTest, AmongManyPresentFilesOnlyTheDamagedOnesAreFetched) {
    ReleaseBuilder release;
    release.version(9).addMany(70);
    publish(release);
    release.installTo(dir());
    // One bit of the last byte is flipped and the length stays the same, so a comparison of sizes
    // would pass both files and only hashing can find them. Of the 70 files, 68 remain correct.
    for (const char* name : {"Data/file17.res", "Data/file63.res"}) {
        std::string bytes = readFile(dir() / name);
        bytes.back() = static_cast<char>(bytes.back() ^ 1);  // same size
        writeFile(dir() / name, bytes);
    }
    const auto lines = run();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "status:68 fichier(s) deja corrects retrouves sur le disque."),
              lines.end());
    EXPECT_EQ(requestsFor("/patch/Data/file17.res"), 1u);
    EXPECT_EQ(requestsFor("/patch/Data/file63.res"), 1u);
    EXPECT_EQ(requestsFor("/patch/Data/file18.res"), 0u);
    // addMany() numbers its files from 0 and nothing was added before it, so index 17 in the list
    // is Data/file17.res.
    EXPECT_EQ(readFile(dir() / "Data/file17.res"), release.files()[17].content);
    std::int32_t version = -1;
    // The record covers both groups, the 68 files recognised by their hash and the 2 fetched ones.
    // If either group were left out, the next run would have to check or fetch those files again.
    EXPECT_EQ(readInstallRecord(record(), version).size(), 70u);
}

TEST_F(UpdateRunTest, AVouchedFileThatWasDeletedIsFetchedAgain) {
    publish(threeFiles());
    run();
    fs::remove(dir() / "Data/a.res");
    EXPECT_EQ(run(),
              (std::vector<std::string>{kConnecting, "server:1", "versions:5,5", "status:1 fichier(s) a telecharger...",
                                        "versions:5,5", "status:Pret a jouer.", "ready:1"}));
    EXPECT_EQ(readFile(dir() / "Data/a.res"), "alpha");
    EXPECT_EQ(requestsFor("/patch/Data/a.res"), 2u);
    EXPECT_EQ(requestsFor("/patch/Data/sub/b.res"), 1u);
}

TEST_F(UpdateRunTest, AVouchedFileIsTrustedWithoutBeingRead) {
    publish(threeFiles());
    run();
    writeFile(dir() / "Data/a.res", "ALPHA");  // the listed size: damage of this kind is verify's to find
    EXPECT_EQ(run().at(3), "status:A jour.");
    EXPECT_EQ(readFile(dir() / "Data/a.res"), "ALPHA");
}

// The size the scan reads anyway tells a cut-short or replaced file from the
// one the record vouches for: both are fetched again before PLAY is offered.
TEST_F(UpdateRunTest, AVouchedFileOfAnotherSizeIsFetchedAgain) {
    const ReleaseBuilder release = threeFiles();
    publish(release);
    run();
    fs::resize_file(dir() / "Data/a.res", 2);
    writeFile(dir() / "Korvale.exe", "another client, longer");
    EXPECT_EQ(run(),
              (std::vector<std::string>{kConnecting, "server:1", "versions:5,5", "status:2 fichier(s) a telecharger...",
                                        "versions:5,5", "status:Pret a jouer.", "ready:1"}));
    EXPECT_EQ(readFile(dir() / "Data/a.res"), "alpha");
    EXPECT_EQ(readFile(dir() / "Korvale.exe"), "client v5");
    EXPECT_EQ(requestsFor("/patch/Data/sub/b.res"), 1u);
}

// The part file of a download cut short in an earlier release, whose file the
// release no longer lists, goes with the next run that fetches. An up-to-date
// start walks nothing, so the part waits for that run.
TEST_F(UpdateRunTest, APartFileOfAFileNoLongerListedGoesWithTheNextFetchingRun) {
    publish(threeFiles());
    run();
    writeFile(dir() / "Data/Maps/dropped.res.part", "cut short");
    writeFile(dir() / "Data/sub/b.res.part", "bra");  // a listed name's part
    EXPECT_EQ(run().at(3), "status:A jour.");
    EXPECT_TRUE(fs::exists(dir() / "Data/Maps/dropped.res.part"));

    ReleaseBuilder next;
    next.version(6).add("Korvale.exe", "client v6").add("Data/a.res", "alpha").add("Data/sub/b.res", "bravo!");
    publish(next);
    EXPECT_EQ(run().back(), "ready:1");
    EXPECT_EQ(outcome, UpdateOutcome::Updated);
    EXPECT_FALSE(fs::exists(dir() / "Data/Maps/dropped.res.part"));
    EXPECT_EQ(readFile(dir() / "Data/sub/b.res.part"), "bra");
    EXPECT_EQ(readFile(dir() / "Korvale.exe"), "client v6");
}

TEST_F(UpdateRunTest, RightSizeWrongContentIsHashedAndFetched) {
    const ReleaseBuilder release = threeFiles();
    publish(release);
    release.installTo(dir());
    writeFile(dir() / "Data/a.res", "ALPHA");      // same size
    writeFile(dir() / "Data/sub/b.res", "short");  // other size: not hashed
    EXPECT_EQ(run(),
              (std::vector<std::string>{
                  kConnecting, "server:1", "versions:0,5", "status:Verification des fichiers deja presents (1)...",
                  "status:1 fichier(s) deja corrects retrouves sur le disque.", "status:2 fichier(s) a telecharger...",
                  "versions:5,5", "status:Pret a jouer.", "ready:1"}));
    EXPECT_EQ(readFile(dir() / "Data/a.res"), "alpha");
    EXPECT_EQ(readFile(dir() / "Data/sub/b.res"), "bravo!");
    EXPECT_EQ(requestsFor("/patch/Korvale.exe"), 0u);
}

TEST_F(UpdateRunTest, UnsafePathsAreNeverReadWrittenOrRequested) {
    TempDir outside;
    const std::string absolute = (outside / "abs.txt").string();
    ReleaseBuilder release;
    release.version(2).add("Data/good.res", "good");
    for (const std::string& path : {std::string("../escape.txt"), std::string("Data/../../escape2.txt"), absolute,
                                    std::string("\\share\\x"), std::string("C:evil.txt"), std::string()}) {
        ReleaseFile f;
        f.path = path;
        f.content = "evil";
        f.url = "evil" + std::to_string(release.files().size());
        release.add(f);
    }
    publish(release);
    writeFile(outside / "abs.txt", "evil");  // would even match, were it looked at

    EXPECT_EQ(run(),
              (std::vector<std::string>{kConnecting, "server:1", "versions:0,2", "status:1 fichier(s) a telecharger...",
                                        "versions:2,2", "status:Pret a jouer.", "ready:1"}));
    for (const RecordedRequest& r : server.requests())
        EXPECT_TRUE(r.path == "/patch/version.json" || r.path == "/patch/Data/good.res") << r.path;
    EXPECT_FALSE(fs::exists(dir().parent_path() / "escape.txt"));
    EXPECT_FALSE(fs::exists(dir().parent_path() / "escape2.txt"));
    EXPECT_EQ(readFile(outside / "abs.txt"), "evil");
    EXPECT_EQ(lastProgress().back().totalBytes, 4u);
    EXPECT_EQ(lastProgress().back().fileCount, 1);
}

// The launcher's own files are out of any entry's reach: such an entry is
// skipped with a line in the debug log, and counts as one the path rule refuses.
TEST_F(UpdateRunTest, EntriesNamingTheLaunchersOwnFilesAreSkipped) {
    writeFile(dir() / "patcher.ini", "BaseUrl=https://korvale.example\n");
    writeFile(dir() / "WebView2Data/Local State", "profile");
    const std::string executable = pathToNarrow(patcherExecutableName());
    writeFile(dir() / narrowToPath(executable), "launcher");
    const std::vector<std::string> launcher = {
        "webextension/libevil.so", "patcher.ini",       "PATCHER.INI",         executable,
        "Patcher.new.exe",         "patcher_debug.txt", "patch_manifest.json", "WebView2Data/Local State",
        "WebView2Loader.dll"};
    ReleaseBuilder release;
    release.version(2).add("Data/good.res", "good");
    for (const std::string& path : launcher)
        release.add(ReleaseFile{path, "evil", "evil" + std::to_string(release.files().size()), {}, {}});
    publish(release);

    const std::vector<std::string> done = {kConnecting,    "server:1",
                                           "versions:0,2", "status:1 fichier(s) a telecharger...",
                                           "versions:2,2", "status:Pret a jouer.",
                                           "ready:1"};
    EXPECT_EQ(run(), done);
    for (const RecordedRequest& r : server.requests())
        EXPECT_TRUE(r.path == "/patch/version.json" || r.path == "/patch/Data/good.res") << r.path;
    EXPECT_EQ(readFile(dir() / "patcher.ini"), "BaseUrl=https://korvale.example\n");
    EXPECT_EQ(readFile(dir() / "WebView2Data/Local State"), "profile");
    EXPECT_EQ(readFile(dir() / narrowToPath(executable)), "launcher");
    EXPECT_FALSE(fs::exists(dir() / "webextension"));
    EXPECT_FALSE(fs::exists(dir() / "Patcher.new.exe"));
    EXPECT_FALSE(fs::exists(dir() / "WebView2Loader.dll"));
    EXPECT_EQ(readFile(record()), release.manifestText());
    const std::vector<std::string> log = install_.debugLog();
    for (const std::string& path : launcher)
        EXPECT_NE(std::find(log.begin(), log.end(), "LauncherFile " + path + " skipped"), log.end()) << path;

    // The skipped entries need nothing: the next run is up to date.
    EXPECT_EQ(run(), (std::vector<std::string>{kConnecting, "server:1", "versions:2,2", "status:A jour.", "ready:1"}));
}

// Every installed file has the name the cleanups compare; a path that the file
// system would read as another (or cut at a NUL) is refused, not installed
// under one name and deleted as unlisted under the other at every run.
TEST_F(UpdateRunTest, PathsWithoutOneSpellingAreRefusedSoInstallAndCleanupAgree) {
    ReleaseBuilder release;
    release.version(2).add("Model/z.o3d", "zulu");
    for (const std::string& path :
         {std::string("./Model/x.o3d"), std::string("Model//y.o3d"), std::string("Model/n.o3d\0.txt", 16),
          std::string("Model/t.o3d."), std::string("Model/z.o3d:stream")})
        release.add(ReleaseFile{path, "evil", "evil" + std::to_string(release.files().size()), {}, {}});
    publish(release);
    // Our JSON writer escapes the NUL; the server sends it raw, as the parser takes it.
    std::string manifest = release.manifestText();
    const std::size_t escaped = manifest.find("\\u0000");
    ASSERT_NE(escaped, std::string::npos);
    manifest.replace(escaped, 6, std::string(1, '\0'));
    server.serve("/patch/version.json", TestResponse::text(manifest));

    EXPECT_EQ(run(),
              (std::vector<std::string>{kConnecting, "server:1", "versions:0,2", "status:1 fichier(s) a telecharger...",
                                        "versions:2,2", "status:Pret a jouer.", "ready:1"}));
    EXPECT_EQ(readFile(dir() / "Model/z.o3d"), "zulu");
    for (const char* name : {"x.o3d", "y.o3d", "n.o3d", "t.o3d"}) EXPECT_FALSE(fs::exists(dir() / "Model" / name));
    const std::size_t before = server.requests().size();
    EXPECT_EQ(run(), (std::vector<std::string>{kConnecting, "server:1", "versions:2,2", "status:A jour.", "ready:1"}));
    EXPECT_EQ(server.requests().size(), before + 1);
}

// Names that Windows opens as devices or may read as short names, the
// libraries the launcher loads and a part file are refused as the rule
// refuses any name: never requested nor written, the launcher's logged, and
// the next run is up to date. On Windows a device opened here would block
// the run (reading "CON" waits for the keyboard).
TEST_F(UpdateRunTest, DeviceNamesShortNamesLibrariesAndPartFilesAreRefused) {
    const std::vector<std::string> devices = {
        "CON",    "Model/NUL.txt",         "COM1",           "Model/lpt1.dat",     "AUX", "PRN.log",
        "CONIN$", "Model/COM\xC2\xB9.bin", "Model/NUL .txt", "Data/MODELF~1/x.o3d"};
    // The part files of a download and of a decode beside a listed file, and the staged record.
    const std::vector<std::string> launcher = {"WINHTTP.dll", "bcrypt.dll", "Model/x.o3d.part", "Model/x.o3d.zst.part",
                                               "patch_manifest.json.next"};
    ReleaseBuilder release;
    release.version(2).add("Model/x.o3d", "good");
    for (const std::vector<std::string>* names : {&devices, &launcher})
        for (const std::string& path : *names)
            release.add(ReleaseFile{path, "evil", "evil" + std::to_string(release.files().size()), {}, {}});
    publish(release);

    EXPECT_EQ(run(),
              (std::vector<std::string>{kConnecting, "server:1", "versions:0,2", "status:1 fichier(s) a telecharger...",
                                        "versions:2,2", "status:Pret a jouer.", "ready:1"}));
    for (const RecordedRequest& r : server.requests())
        EXPECT_TRUE(r.path == "/patch/version.json" || r.path == "/patch/Model/x.o3d") << r.path;
    EXPECT_EQ(readFile(dir() / "Model/x.o3d"), "good");
    std::vector<fs::path> present;  // a device is never listed, a file written under its name is
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir()))
        present.push_back(fs::relative(entry.path(), dir()));
    for (const std::vector<std::string>* names : {&devices, &launcher})
        for (const std::string& path : *names)
            EXPECT_EQ(std::count(present.begin(), present.end(), narrowToPath(path)), 0) << path;
    const std::vector<std::string> log = install_.debugLog();
    for (const std::string& path : launcher)
        EXPECT_NE(std::find(log.begin(), log.end(), "LauncherFile " + path + " skipped"), log.end()) << path;

    const std::size_t before = server.requests().size();
    EXPECT_EQ(run(), (std::vector<std::string>{kConnecting, "server:1", "versions:2,2", "status:A jour.", "ready:1"}));
    EXPECT_EQ(server.requests().size(), before + 1);
}

// Game files named like the launcher's leftovers stay: the start sweep takes
// only what the launcher itself set aside or left half-done.
TEST_F(UpdateRunTest, GameFilesNamedLikeLeftoversAreKeptBetweenRuns) {
    ReleaseBuilder release;
    release.version(3)
        .add("readme.old", "notes")
        .add("_bundles.txt", "list")
        .add("_bundle_maps.dat", "maps")
        .add("Korvale.exe", "client");
    publish(release);
    run();
    writeFile(dir() / "Korvale.exe.old", "set aside");  // what the move-aside leaves
    writeFile(dir() / "_bundle3.part", "temp");
    writeFile(dir() / "_bundle0.part.part", "temp");
    writeFile(dir() / "mine.old", "the player's");  // no listed file beside it
    const std::size_t before = server.requests().size();
    EXPECT_EQ(run(), (std::vector<std::string>{kConnecting, "server:1", "versions:3,3", "status:A jour.", "ready:1"}));
    EXPECT_EQ(server.requests().size(), before + 1);
    for (const char* kept : {"readme.old", "_bundles.txt", "_bundle_maps.dat", "mine.old"})
        EXPECT_TRUE(fs::exists(dir() / kept)) << kept;
    for (const char* gone : {"Korvale.exe.old", "_bundle3.part", "_bundle0.part.part"})
        EXPECT_FALSE(fs::exists(dir() / gone)) << gone;
}

// A listed file at the name where a listed file in use is moved would be
// destroyed by that move while the run says ready: it is left out and logged,
// like a name the path rule refuses, and the next run is up to date.
TEST_F(UpdateRunTest, AListedFileAtTheSetAsideNameOfAnotherIsLeftOut) {
    ReleaseBuilder release;
    release.version(2).add("Korvale.exe", "client").add("Korvale.exe.old", "shadow").add("readme.old", "notes");
    publish(release);
    EXPECT_EQ(run(),
              (std::vector<std::string>{kConnecting, "server:1", "versions:0,2", "status:2 fichier(s) a telecharger...",
                                        "versions:2,2", "status:Pret a jouer.", "ready:1"}));
    EXPECT_EQ(readFile(dir() / "Korvale.exe"), "client");
    EXPECT_EQ(readFile(dir() / "readme.old"), "notes");
    EXPECT_FALSE(fs::exists(dir() / "Korvale.exe.old"));
    for (const RecordedRequest& r : server.requests()) EXPECT_NE(r.path, "/patch/Korvale.exe.old");
    const std::vector<std::string> log = install_.debugLog();
    EXPECT_NE(
        std::find(log.begin(), log.end(), "SetAsideName Korvale.exe.old skipped: a listed file in use is moved there"),
        log.end());

    EXPECT_EQ(run(), (std::vector<std::string>{kConnecting, "server:1", "versions:2,2", "status:A jour.", "ready:1"}));
}

// A download whose digest differs never takes the place of the file on disk.
TEST_F(UpdateRunTest, AWrongDownloadNeverReplacesTheFileOnDisk) {
    ReleaseBuilder release;
    // The real, the served and the damaged content are each 15 bytes long, so neither a size check
    // nor the transfer length can tell them apart. Only the digest decides, first on disk and then
    // for the download.
    release.version(2).add(ReleaseFile{"Korvale.exe", "the real client", "Korvale.exe", {}, {}});
    publish(release);
    server.serve("/patch/Korvale.exe", TestResponse::text("something else!"));
    writeFile(dir() / "Korvale.exe", "damaged client!");
    const auto posts = run();
    // The failed update still ends with ready:1: whether the game may be played depends here on
    // the client being present, not on its content matching the release.
    EXPECT_EQ(posts.back(), "ready:1");
    EXPECT_EQ(readFile(dir() / "Korvale.exe"), "damaged client!");
    EXPECT_FALSE(fs::exists(dir() / "Korvale.exe.part"));
}

// The record's final write fails (a folder in the way of the file written
// beside it; on POSIX also a disk that fills up, which a file-size limit stands
// in for): the previous record stays whole, the failure is logged, and the run
// says so instead of "Pret a jouer.". The files are in place and verified, so
// the game may be played.
TEST_F(UpdateRunTest, AFailedRecordWriteKeepsThePreviousRecordAndSaysSo) {
    struct Case {
        const char* name;
        bool fullDisk;
    };
    std::vector<Case> cases = {{"folder in the way", false}};
#ifndef _WIN32
    cases.push_back({"full disk", true});
#endif
    const ReleaseBuilder release = threeFiles();
    publish(release);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir());
        fs::create_directories(dir());
        const std::string previous = "{\"version\":4,\"files\":[]}";
        writeFile(record(), previous);
        if (!c.fullDisk) {
            fs::create_directories(dir() / "patch_manifest.json.tmp/in the way");
            fs::create_directories(dir() / "patch_manifest.json.next/in the way");
        }
        std::vector<std::string> posts;
        if (c.fullDisk) {
#ifndef _WIN32
            const FileSizeLimit full(100);  // the game files fit, the manifest text does not
            posts = run();
#endif
        } else {
            posts = run();
        }
        EXPECT_EQ(posts, (std::vector<std::string>{
                             kConnecting, "server:1", "versions:4,5", "status:3 fichier(s) a telecharger...",
                             "status:Fichiers a jour, mais l'etat de l'installation n'a pas pu etre enregistre "
                             "(voir patcher_debug.txt).",
                             "ready:1"}));
        EXPECT_EQ(readFile(record()), previous);
        for (const ReleaseFile& f : release.files()) EXPECT_EQ(readFile(dir() / f.path), f.content) << f.path;
        const std::vector<std::string> log = install_.debugLog();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
            return line.starts_with("WriteFile ") && line.find("patch_manifest.json") != std::string::npos;
        }));
    }
}

TEST_F(UpdateRunTest, APathListedTwiceIsFetchedOnceWithTheLaterEntry) {
    ReleaseBuilder release;
    release.version(3)
        .add(ReleaseFile{"Data/a.res", "old content", "old/a.res", {}, {}})
        .add("Data/b.res", "bee")
        .add(ReleaseFile{"Data/a.res", "new", "new/a.res", {}, {}});
    publish(release);
    // Three entries give two files, because the paths and not the entries are counted. The total
    // further down is 3 bytes of "new" and 3 of "bee"; the 11 bytes of the earlier entry are left
    // out.
    EXPECT_EQ(run().at(3), "status:2 fichier(s) a telecharger...");
    EXPECT_EQ(readFile(dir() / "Data/a.res"), "new");
    EXPECT_EQ(requestsFor("/patch/old/a.res"), 0u);
    EXPECT_EQ(requestsFor("/patch/new/a.res"), 1u);
    EXPECT_EQ(lastProgress().back().totalBytes, 6u);
}

TEST_F(UpdateRunTest, AFileFailingThreeTimesStopsTheRunAndTheNextRunResumes) {
    connections = 1;  // items strictly in list order
    ReleaseBuilder release;
    release.version(4).add("Data/a.res", "aaa").add("Data/b.res", "bbb").add("Data/c.res", "ccc");
    publish(release);
    server.serve("/patch/Data/b.res", TestResponse::text("gone", 500));

    struct Case {
        bool client;
        const char* ready;
    };
    for (const Case c : {Case{false, "ready:0"}, Case{true, "ready:1"}}) {
        SCOPED_TRACE(c.client);
        fs::remove_all(dir() / "Data");
        fs::remove(record());
        if (c.client) writeFile(dir() / "Korvale.exe", "client");
        EXPECT_EQ(run(), (std::vector<std::string>{
                             kConnecting, "server:1", "versions:0,4", "status:3 fichier(s) a telecharger...",
                             "status:nouvelle tentative 2/3: Data/b.res", "status:nouvelle tentative 3/3: Data/b.res",
                             "status:Echec du telechargement: Data/b.res (erreur du serveur (500))", c.ready}));
        EXPECT_EQ(outcome, UpdateOutcome::Failed);
        std::int32_t version = -1;
        EXPECT_EQ(readInstallRecord(record(), version), (RecordedHashes{{"Data/a.res", sha256Hex("aaa")}}));
        EXPECT_EQ(version, 0);
        EXPECT_FALSE(fs::exists(dir() / "Data/c.res"));
    }
    EXPECT_EQ(requestsFor("/patch/Data/b.res"), 6u);
    EXPECT_EQ(requestsFor("/patch/Data/c.res"), 0u);
    const std::vector<std::chrono::milliseconds> expectedPauses{
        std::chrono::milliseconds(400), std::chrono::milliseconds(800), std::chrono::milliseconds(400),
        std::chrono::milliseconds(800)};
    EXPECT_EQ(clock.pauses(), expectedPauses);

    server.serve("/patch/Data/b.res", TestResponse::text("bbb"));
    EXPECT_EQ(run().at(3), "status:2 fichier(s) a telecharger...");
    EXPECT_EQ(requestsFor("/patch/Data/a.res"), 2u);
    EXPECT_EQ(readFile(record()), release.manifestText());
}

TEST_F(UpdateRunTest, AFileThatFailsOnceCostsOnePauseAndOneRetryLine) {
    connections = 1;
    ReleaseBuilder release;
    release.version(1).add("big.res", std::string(50'000, 'x'));
    publish(release);
    TestResponse broken = TestResponse::text(std::string(50'000, 'x'));
    broken.cutAfter = 20'000;
    server.serve("/patch/big.res", broken);
    clock.onPause = [&] { server.serve("/patch/big.res", TestResponse::text(std::string(50'000, 'x'))); };

    const auto posts = run();
    EXPECT_EQ(posts.at(4), "status:nouvelle tentative 2/3: big.res");
    EXPECT_EQ(posts.at(5), "versions:1,1");
    EXPECT_EQ(
        std::count_if(posts.begin(), posts.end(), [](const std::string& p) { return p.starts_with("status:Echec"); }),
        0);
    EXPECT_EQ(clock.pauses(), std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(400)});
    for (const ProgressRecord& p : lastProgress()) EXPECT_LE(p.downloadedBytes, 50'000u);
    EXPECT_EQ(lastProgress().back().downloadedBytes, 50'000u);
}

TEST_F(UpdateRunTest, ADigestInCapitalsNeverMatches) {
    ReleaseBuilder release;
    std::string upper = sha256Hex("data");
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char ch) { return static_cast<char>(std::toupper(static_cast<unsigned char>(ch))); });
    release.version(1).add(ReleaseFile{"x.res", "data", "", upper, {}});
    publish(release);
    const auto posts = run();
    EXPECT_EQ(posts.at(6), "status:Echec du telechargement: x.res (contenu incorrect)");
    EXPECT_EQ(requestsFor("/patch/x.res"), 3u);
    EXPECT_FALSE(fs::exists(dir() / "x.res"));  // a body that is not the file announced is never put in place
    EXPECT_EQ(clock.pauses().size(), 2u);
}

TEST_F(UpdateRunTest, OfflineFallsBackOnTheInstalledClient) {
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(unusedLocalPort());
    EXPECT_EQ(run(unreachable),
              (std::vector<std::string>{kConnecting, "status:Serveur de patch injoignable.", "server:0", "ready:0"}));
    EXPECT_EQ(outcome, UpdateOutcome::Offline);
    writeFile(dir() / "Korvale.exe", "client");
    EXPECT_EQ(run(unreachable),
              (std::vector<std::string>{kConnecting, "status:Serveur de patch injoignable.", "server:0",
                                        "status:Hors ligne : utilisation des fichiers deja installes.", "ready:1"}));
    EXPECT_EQ(outcome, UpdateOutcome::Offline);
    EXPECT_FALSE(fs::exists(record()));
}

// A manifest the server does not have, or a server whose certificate the
// launcher refuses, is named on the status line; the game stays playable.
TEST_F(UpdateRunTest, ManifestMissingOrCertificateRefusedIsNamed) {
    writeFile(dir() / "Korvale.exe", "client");
    const std::string offline = "status:Hors ligne : utilisation des fichiers deja installes.";
    EXPECT_EQ(run(), (std::vector<std::string>{kConnecting,
                                               "status:Serveur de patch en erreur (manifeste absent du serveur (404)).",
                                               "server:0", offline, "ready:1"}));
    EXPECT_EQ(outcome, UpdateOutcome::Offline);

    if (!testTlsAvailable()) GTEST_SKIP() << kNoTlsServer;
    TempDir certDir;
    TestHttpServer tlsServer(makeTestCertificate(certDir.path()));
    tlsServer.serve("/patch/version.json", TestResponse::text(threeFiles().manifestText()));
    EXPECT_EQ(
        run(tlsServer.baseUrl()),
        (std::vector<std::string>{kConnecting, "status:Serveur de patch injoignable (certificat du serveur refuse).",
                                  "server:0", offline, "ready:1"}));
    EXPECT_EQ(outcome, UpdateOutcome::Offline);
    EXPECT_TRUE(tlsServer.requests().empty());
}

// A server that answers, but with an error, is not called unreachable.
TEST_F(UpdateRunTest, ManifestAnsweredWithAServerErrorSaysSo) {
    writeFile(dir() / "Korvale.exe", "client");
    for (const int status : {500, 503}) {
        server.serve("/patch/version.json", TestResponse::text("busy", status));
        // server:0 is posted although an answer came: the flag tells whether a manifest was
        // obtained, not whether the connection worked.
        EXPECT_EQ(run(), (std::vector<std::string>{
                             kConnecting, "status:Serveur de patch en erreur (" + std::to_string(status) + ").",
                             "server:0", "status:Hors ligne : utilisation des fichiers deja installes.", "ready:1"}));
        EXPECT_EQ(outcome, UpdateOutcome::Offline);
    }
}

// A manifest past its size limit is refused with its own line; one that drips
// in counts as an unreachable server. Either way the installed game stays
// playable offline.
TEST_F(UpdateRunTest, ManifestTooLargeOrTooSlowFallsBackOnTheInstalledClient) {
    writeFile(dir() / "Korvale.exe", "client");
    server.serve("/patch/version.json", TestResponse::generated(5'000));
    runUpdate(channel, install_.context(server.baseUrl()), {.clock = &clock, .http = {}, .manifestMaxBytes = 4'096});
    EXPECT_EQ(describe(channel.events()),
              (std::vector<std::string>{kConnecting, "status:Manifest de patch trop volumineux.", "server:0",
                                        "status:Hors ligne : utilisation des fichiers deja installes.", "ready:1"}));
    channel.clear();

    TestResponse drip = TestResponse::generated(5'000);
    drip.dripEvery = std::chrono::milliseconds(100);
    server.serve("/patch/version.json", drip);
    HttpSessionOptions http;
    http.lowSpeedTime = std::chrono::seconds(1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run({}, http),
              (std::vector<std::string>{kConnecting, "status:Serveur de patch injoignable.", "server:0",
                                        "status:Hors ligne : utilisation des fichiers deja installes.", "ready:1"}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(UpdateRunTest, MalformedBaseUrlShowsTheConnectError) {
    writeFile(dir() / "Korvale.exe", "client");
    // The text fails before any connection is tried. It counts as Failed and not Offline, and the
    // line about the installed files is missing, but the client on disk still gives ready:1.
    EXPECT_EQ(run("not a url"), (std::vector<std::string>{kConnecting, "status:URL de patch invalide: not a url",
                                                          "server:0", "ready:1"}));
    EXPECT_EQ(outcome, UpdateOutcome::Failed);
}

TEST_F(UpdateRunTest, InvalidManifestStopsWithoutTouchingTheRecord) {
    writeFile(record(), "previous record");
    writeFile(dir() / "Korvale.exe", "client");
    server.serve("/patch/version.json", TestResponse::text("{\"version\": 3, \"files\": ["));
    EXPECT_EQ(run(),
              (std::vector<std::string>{kConnecting, "server:1", "status:Manifest de patch invalide.", "ready:0"}));
    EXPECT_EQ(outcome, UpdateOutcome::Failed);
    EXPECT_EQ(readFile(record()), "previous record");
}

TEST_F(UpdateRunTest, InterruptedStepKeepsEveryDeliveredFileAndTheOldVersion) {
    connections = 1;
    ReleaseBuilder old;
    old.version(6).add("keep.res", "kept");
    publish(old);
    run();  // installed version 6

    ReleaseBuilder release;
    // keep.res has the same content in both versions and is vouched for by the record of version
    // 6, so 130 files remain to download, not 131.
    release.version(7).add("keep.res", "kept").addMany(130);
    publish(release);
    // The single connection works through the list in order, so file0 to file119 are delivered
    // before this one fails: 120 files.
    server.serve("/patch/Data/file120.res", TestResponse::text("broken", 404));
    std::size_t atFirstFailure = 0;
    // Runs at the first pause, after the first failed attempt and before the run writes its final
    // record. It thus sees the record as the periodic writes left it; the test for 0 keeps later
    // pauses from overwriting that number.
    clock.onPause = [&] {
        if (atFirstFailure == 0) {
            std::int32_t v = 0;
            atFirstFailure = readInstallRecord(record(), v).size();
        }
    };
    const auto posts = run();
    EXPECT_EQ(posts.at(3), "status:130 fichier(s) a telecharger...");
    EXPECT_EQ(posts.at(4), "status:nouvelle tentative 2/3: Data/file120.res");
    EXPECT_EQ(posts.at(6), "status:Echec du telechargement: Data/file120.res (absent du serveur (404))");

    // The periodic write asked for by the 50th file is what a crash would have
    // left: the next ones wait for an interval the test's clock never lets pass.
    EXPECT_GE(atFirstFailure, 1u + 50u);
    EXPECT_LE(atFirstFailure, 1u + 120u);
    std::int32_t version = 0;
    const RecordedHashes recorded = readInstallRecord(record(), version);
    // The version stays 6 while the record already lists files of version 7. The next run
    // therefore still sees an update to make, but fetches only what is missing.
    EXPECT_EQ(version, 6);
    // keep.res plus file0 to file119. This is more than the periodic write may have held, so the
    // run also writes the record when it gives up.
    EXPECT_EQ(recorded.size(), 1u + 120u);
    EXPECT_EQ(recorded.count("Data/file119.res"), 1u);
    EXPECT_EQ(recorded.count("Data/file120.res"), 0u);
}

// While the steps run, the manifest text waits beside the record; it becomes
// the record when every file is in place and is dropped when the run stops.
TEST_F(UpdateRunTest, TheManifestTextWaitsBesideTheRecordUntilEveryFileIsInPlace) {
    connections = 1;
    ReleaseBuilder release;
    release.version(7).add("keep.res", "kept").addMany(30);
    publish(release);
    server.serve("/patch/Data/file20.res", TestResponse::text("broken", 404));
    const fs::path staged = dir() / "patch_manifest.json.next";
    std::string stagedDuringRun;
    // Reads the waiting text while the run is held at a pause after file20's failed attempt. Only
    // the first non-empty reading is kept, so the variable has to be cleared before another run is
    // observed.
    clock.onPause = [&] {
        if (stagedDuringRun.empty() && fs::exists(staged)) stagedDuringRun = readFile(staged);
    };
    run();
    EXPECT_EQ(outcome, UpdateOutcome::Failed);
    EXPECT_EQ(stagedDuringRun, release.manifestText());
    EXPECT_FALSE(fs::exists(staged));
    // After the stop the record is the partial form and not the manifest, which would claim files
    // that were not delivered.
    EXPECT_NE(readFile(record()), release.manifestText());

    // Puts the good body back for the failed file alone; the other paths still have theirs.
    for (const auto& [path, body] : release.servedFiles())
        if (path == "/patch/Data/file20.res") server.serve(path, TestResponse::text(body));
    run();
    EXPECT_EQ(outcome, UpdateOutcome::Updated);
    EXPECT_EQ(readFile(record()), release.manifestText());
    EXPECT_FALSE(fs::exists(staged));

    // A record that is the manifest's copy is copied beside itself.
    fs::remove(dir() / "Data/file3.res");
    fs::remove(dir() / "Data/file20.res");
    server.serve("/patch/Data/file20.res", TestResponse::text("broken", 404));
    // Emptied so that the handler set above reads the file again. Otherwise the text kept from the
    // first run would satisfy the check further down, whatever this run did.
    stagedDuringRun.clear();
    run();
    EXPECT_EQ(outcome, UpdateOutcome::Failed);
    EXPECT_EQ(stagedDuringRun, release.manifestText());
    EXPECT_FALSE(fs::exists(staged));
    for (const auto& [path, body] : release.servedFiles())
        if (path == "/patch/Data/file20.res") server.serve(path, TestResponse::text(body));
    run();
    EXPECT_EQ(outcome, UpdateOutcome::Updated);
    EXPECT_EQ(readFile(record()), release.manifestText());

    // One a killed run left is removed by the next run, even one with nothing to fetch.
    writeFile(staged, "left by a killed run");
    EXPECT_EQ(run().back(), "ready:1");
    EXPECT_EQ(outcome, UpdateOutcome::UpToDate);
    EXPECT_FALSE(fs::exists(staged));
}

// The copy of a record that is the manifest's own cannot be made: the files
// are still installed, and the run says that the record was not written.
TEST_F(UpdateRunTest, ARecordCopyThatCannotBeMadeIsSaidAtTheEnd) {
    const ReleaseBuilder release = threeFiles();
    publish(release);
    run();
    // The rest depends on this state: only a record equal to the manifest is copied, so with a
    // partial one the test would not reach the step it is about. Hence an assertion that ends the
    // test.
    ASSERT_EQ(readFile(record()), release.manifestText());
    fs::remove(dir() / "Data/a.res");
    fs::create_directories(dir() / "patch_manifest.json.next/in the way");
    // As in the other record failure, the closing version pair is left out. The record still
    // equals the manifest, because the version was already installed and only a lost file was
    // restored.
    EXPECT_EQ(run(), (std::vector<std::string>{
                         kConnecting, "server:1", "versions:5,5", "status:1 fichier(s) a telecharger...",
                         "status:Fichiers a jour, mais l'etat de l'installation n'a pas pu etre enregistre "
                         "(voir patcher_debug.txt).",
                         "ready:1"}));
    EXPECT_EQ(readFile(dir() / "Data/a.res"), "alpha");
    EXPECT_EQ(readFile(record()), release.manifestText());
    const std::vector<std::string> log = install_.debugLog();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.starts_with("WriteFile ") && line.find("patch_manifest.json.next") != std::string::npos;
    }));
}

TEST_F(UpdateRunTest, EveryTwoHundredthFilePostsACount) {
    ReleaseBuilder release;
    release.version(1).addMany(205);
    publish(release);
    const auto posts = run();
    // With 205 files the count is posted once, at 200; the next multiple, 400, is out of reach.
    // The files after the last multiple get no line of their own.
    EXPECT_EQ(std::count(posts.begin(), posts.end(), "status:200/205 fichiers..."), 1);
    const auto progress = lastProgress();
    EXPECT_EQ(progress.back().fileIndex, 205);
    EXPECT_EQ(progress.back().percent, 100);
    // Four connections finish files in any order, yet the index reported to the page must not go
    // back. Equal neighbours are allowed, as a file can send several progress records.
    for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_LE(progress[i - 1].fileIndex, progress[i].fileIndex);
}

TEST_F(UpdateRunTest, LeftoversOfEarlierRunsAreSweptFirst) {
    publish(threeFiles());
    // The leftovers are there before the first run, when no record exists yet. The sweep must
    // therefore not depend on an earlier install. KEEP.OLD has no listed file beside it and stays.
    writeFile(dir() / "Patcher.old.exe", "old");
    writeFile(dir() / "Korvale.exe.old", "old");
    writeFile(dir() / "_bundle1.part", "x");
    writeFile(dir() / "KEEP.OLD", "x");
    run();
    EXPECT_FALSE(fs::exists(dir() / "Patcher.old.exe"));
    EXPECT_FALSE(fs::exists(dir() / "Korvale.exe.old"));
    EXPECT_FALSE(fs::exists(dir() / "_bundle1.part"));
    EXPECT_TRUE(fs::exists(dir() / "KEEP.OLD"));
}

TEST_F(UpdateRunTest, NoSelfUpdateOverPlainHttpOrWithoutANewerBuild) {
    struct Case {
        std::int32_t version;
        const char* url;
    };
    for (const Case c : {Case{27, "Patcher27.exe"}, Case{26, "Patcher26.exe"}, Case{27, ""}}) {
        ReleaseBuilder release = threeFiles();
        release.patcher(c.version, c.url);
        publish(release);
        const auto posts = run();
        EXPECT_EQ(posts.at(2), "versions:0,5") << c.version << c.url;
        fs::remove(record());
    }
    EXPECT_TRUE(server.requestsFor("/patch/Patcher27.exe").empty());
}

}  // namespace
