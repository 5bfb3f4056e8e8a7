// The protected-path test and the two cleanups at the end of a complete update.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "net/server_manifest.h"
#include "support/case_name.h"
#include "support/platform_errors.h"
#include "support/recording_channel.h"
#include "support/symlink.h"
#include "support/temp_dir.h"
#include "update/cleanup/cleanup.h"
#include "update/paths/protected_paths.h"

namespace fs = std::filesystem;

namespace {

// Checks which paths are protected from deletion and what the two cleanups remove from an install
// folder. The path rules are tested on plain names, without touching the disk. The cleanup tests
// fill a temporary folder, add entries to a manifest held in memory, and run the residual or the
// obsolete cleanup through a helper that returns the status lines of that one run. They then look
// at these lines, at what is left on disk, or at both, with extra cases for links that lead out of
// the folder.
struct ProtectedCase {
    const char* path;
    bool isProtected;
};

class ProtectedPathCases : public ::testing::TestWithParam<ProtectedCase> {};

TEST_P(ProtectedPathCases, MatchesWholeNamesAnyCaseAndExtensionsWithTheirCase) {
    EXPECT_EQ(isProtectedPath(fs::path(GetParam().path)), GetParam().isProtected) << GetParam().path;
}

// Near misses stand beside the matches: LOG counts as log, but logs and catalog.txt do not, and
// a.pdb is protected while a.PDB is not. World/.old is not protected; for std::filesystem, a name
// whose only dot is its first character has no extension.
INSTANTIATE_TEST_SUITE_P(
    Paths, ProtectedPathCases,
    ::testing::Values(ProtectedCase{"Client/LOG/x.txt", true}, ProtectedCase{"Client/logs/x.txt", false},
                      ProtectedCase{"Client/catalog.txt", false}, ProtectedCase{"Model/Capture", true},
                      ProtectedCase{"WebView2Data/EBWebView/a", true}, ProtectedCase{"x/UserAccounts/y", true},
                      ProtectedCase{"Patcher.EXE", true}, ProtectedCase{"Patcher.exe.bak", false},
                      ProtectedCase{"Client/ZHON.INI", true}, ProtectedCase{"Char/RegInfo.dat", true},
                      ProtectedCase{"patcher_debug.txt", true}, ProtectedCase{"WebView2Loader.dll", true},
                      ProtectedCase{"a.PDB", false}, ProtectedCase{"b.PART", false}, ProtectedCase{"c.OLD", false},
                      ProtectedCase{"a.pdb", true}, ProtectedCase{"b.part", true}, ProtectedCase{"c.old", true},
                      ProtectedCase{"World/.old", false}, ProtectedCase{"Model/x.repack_tmp", true},
                      ProtectedCase{"Model/notpatcher.exe", false}, ProtectedCase{"", false}),
    [](const auto& p) { return caseName(p.index, p.param.path); });

TEST(PathKey, LowersAsciiAndTurnsBackslashesIntoSlashes) {
    EXPECT_EQ(pathKey(std::string_view("Model\\Sub/A.O3D")), "model/sub/a.o3d");
    // A path's narrow name is UTF-8 on every platform, like the manifest's.
    EXPECT_EQ(pathKey(narrowToPath("World/\xC3\x89t\xC3\xA9.RES")),
              pathKey(std::string_view("World/\xC3\x89t\xC3\xA9.RES")));
#ifdef _WIN32
    EXPECT_EQ(pathKey(fs::path(L"World/\u00C9t\u00E9.RES")), pathKey(std::string_view("World/\xC3\x89t\xC3\xA9.RES")));
#endif
}

// Two spellings are one key where the file system takes them for one name:
// on Windows, letters of any script in any case (NTFS folds all of Unicode);
// elsewhere, ASCII letters only.
TEST(PathKey, SpellingsOfOneNameAreOneKeyAsTheFileSystemFoldsThem) {
    struct Spellings {
        const char* name;
        std::string_view a;
        std::string_view b;
        bool oneOnWindows;
        bool oneElsewhere;
    };
    const Spellings cases[] = {
        {"ASCII", "Model/A.O3D", "model/a.o3d", true, true},
        {"accented Latin", "World/\xC3\x89t\xC3\xA9.dat", "world/\xC3\xA9T\xC3\x89.DAT", true, false},
        {"Greek", "Icon/\xCE\xA3\xCE\xB1.dds", "Icon/\xCF\x83\xCE\x91.dds", true, false},
        {"Cyrillic", "Item/\xD0\x94\xD0\xBE\xD0\xBC", "item/\xD0\xB4\xD0\x9E\xD0\x9C", true, false},
        {"other letters", "World/\xC3\xA9t\xC3\xA9.dat", "World/ete.dat", false, false},
        {"bytes that are not UTF-8", "Char/\xFF.bin", "Char/\xFE.bin", false, false},
    };
    for (const Spellings& c : cases) {
#ifdef _WIN32
        const bool one = c.oneOnWindows;
#else
        const bool one = c.oneElsewhere;
#endif
        EXPECT_EQ(pathKey(c.a) == pathKey(c.b), one) << c.name;
    }
}

// A relative name as the status lines list it: with the platform's separator.
std::string native(std::string path) {
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

class CleanupTest : public ::testing::Test {
protected:
    void file(const std::string& relative) { writeFile(dir_ / relative, "x"); }
    bool exists(const std::string& relative) const { return fs::exists(dir_ / relative); }
    // Adds a manifest entry and writes nothing to disk, so a listed file exists only if file()
    // made it as well.
    void list(const std::string& path) { manifest_.files.push_back(FileEntry{path, 1, "", path}); }

    // Clears the channel first, so the lines returned belong to this run alone. The deletions are
    // real and take place in the temporary folder.
    std::vector<std::string> residual() {
        channel_.clear();
        residualFileCleanup(channel_, manifest_, dir_.path());
        return channel_.statusLines();
    }
    std::vector<std::string> obsolete() {
        channel_.clear();
        obsoleteItemCleanup(channel_, manifest_, dir_.path());
        return channel_.statusLines();
    }

    TempDir dir_;
    ServerManifest manifest_;
    RecordingChannel channel_;
};

TEST_F(CleanupTest, ResidualKeepsListedResProtectedAndTopLevelFiles) {
    list("Model/a.o3d");
    list("Client\\Data\\b.dat");
    std::vector<std::string> files{
        "Model/A.O3D",     "Client/data/B.DAT", "Model/old.RES", "Client/log/today.txt", "Client/capture/shot.png",
        "Client/zhon.ini", "Char/c.part",       "stray.txt",     "Other/stray.txt",      "Icon/deep/er/stray.dds"};
    std::vector<std::string> kept{"Model/A.O3D",
                                  "Client/data/B.DAT",
                                  "Client/log/today.txt",
                                  "Client/capture/shot.png",
                                  "Client/zhon.ini",
                                  "Char/c.part",
                                  "stray.txt",
                                  "Other/stray.txt",
                                  "Item/empty",
                                  "Icon/deep/er"};
#ifndef _WIN32
    // Beside old.RES, which goes; on Windows the two names are one file.
    files.push_back("Model/old.res");
    kept.push_back("Model/old.res");
#endif
    for (const std::string& path : files) file(path);
    fs::create_directories(dir_ / "Item/empty");

    EXPECT_EQ(residual(),
              (std::vector<std::string>{"2 fichier(s) residuel(s) supprime(s) (hors manifeste) : " +
                                        native("Model/old.RES") + "; " + native("Icon/deep/er/stray.dds") + "; "}));
    for (const std::string& path : kept) EXPECT_TRUE(exists(path)) << path;
    EXPECT_FALSE(exists("Model/old.RES"));
    EXPECT_FALSE(exists("Icon/deep/er/stray.dds"));
}

// A listed file whose name is on the disk in another case is the listed one on
// Windows, whatever its letters, and stays; elsewhere it is another file.
TEST_F(CleanupTest, ResidualKeepsAListedFileUnderAnotherCaseOfItsName) {
    const std::string listed = "World/\xC3\x89t\xC3\xA9.dat";  // Été.dat
    const std::string onDisk = "World/\xC3\xA9T\xC3\x89.DAT";  // éTÉ.DAT
    list(listed);
    writeFile(dir_ / narrowToPath(onDisk), "x");
    const std::vector<std::string> lines = residual();
#ifdef _WIN32
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(fs::exists(dir_ / narrowToPath(onDisk)));
#else
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_FALSE(fs::exists(dir_ / narrowToPath(onDisk)));
#endif
}

TEST_F(CleanupTest, ResidualCountsEveryFileAndNamesTheFirstTwenty) {
    for (int i = 0; i < 25; ++i) file("World/f" + std::to_string(i) + ".dat");
    const std::vector<std::string> lines = residual();
    ASSERT_EQ(lines.size(), 1u);
    const std::string prefix = "25 fichier(s) residuel(s) supprime(s) (hors manifeste) : ";
    ASSERT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
    const std::string named = lines[0].substr(prefix.size());
    std::size_t items = 0;
    // A folder lists its files in no guaranteed order, so the test counts separators instead of
    // expecting certain names. Searching on from at + 2 steps over the separator just found.
    for (std::size_t at = named.find("; "); at != std::string::npos; at = named.find("; ", at + 2)) ++items;
    EXPECT_EQ(items, 20u);
    // substr throws when its start lies past the end, and size() - 2 would wrap around on a
    // shorter text, so the size is tested first.
    EXPECT_EQ(named.size() >= 2 ? named.substr(named.size() - 2) : "", "; ");
    EXPECT_EQ(named.rfind(native("World/"), 0), 0u);
    // All 25 files are gone, not just the 20 that were named, while World itself stays.
    EXPECT_TRUE(fs::is_empty(dir_ / "World"));
}

// When nothing is deleted there is no status line at all, rather than one with a count of 0.
TEST_F(CleanupTest, ResidualWithNothingToDeletePostsNothing) {
    list("Model/a.o3d");
    file("Model/a.o3d");
    EXPECT_TRUE(residual().empty());
}

TEST_F(CleanupTest, ResidualFollowsNoFolderLinksOutOfTheInstallation) {
    TempDir outside;
    writeFile(outside / "precious.txt", "keep");
    fs::create_directories(dir_ / "SFX");
    // Creating a link can need a right this process lacks, so the test is then skipped instead of
    // failing.
    if (!makeSymlink(outside.path(), dir_ / "SFX/linked", true)) GTEST_SKIP() << kNoSymlink;
    // No line means the cleanup reported no deletion, neither of the link nor of the file behind
    // it.
    EXPECT_TRUE(residual().empty());
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));
}

// A game data folder the player moved elsewhere and linked back: the cleanup
// walks neither the link nor its target, and keeps the link.
TEST_F(CleanupTest, ResidualNeverWalksATopLevelFolderThatIsALink) {
    TempDir moved;
    writeFile(moved / "precious.o3d", "keep");
    writeFile(moved / "deep/er.o3d", "keep");
    if (!makeSymlink(moved.path(), dir_ / "Model", true)) GTEST_SKIP() << kNoSymlink;
    // An ordinary stray file in another folder shows that the cleanup did run and passed over the
    // linked folder alone.
    file("World/stray.dat");
    EXPECT_EQ(residual(), (std::vector<std::string>{"1 fichier(s) residuel(s) supprime(s) (hors manifeste) : " +
                                                    native("World/stray.dat") + "; "}));
    EXPECT_EQ(readFile(moved / "precious.o3d"), "keep");
    EXPECT_EQ(readFile(moved / "deep/er.o3d"), "keep");
    EXPECT_TRUE(isSymlink(dir_ / "Model"));
}

// An obsolete item that is a link, or a folder holding one, goes without what
// the link points to.
TEST_F(CleanupTest, ObsoleteItemsTakeLinksButNeverWhatTheyPointTo) {
    TempDir outside;
    writeFile(outside / "precious.txt", "keep");
    file("ui-assets/old.png");
    if (!makeSymlink(outside.path(), dir_ / "ui-assets/linked", true)) GTEST_SKIP() << kNoSymlink;
    if (!makeSymlink(outside.path(), dir_ / "x64", true)) GTEST_SKIP() << kNoSymlink;
    const std::vector<std::string> lines = obsolete();
    // Checked before the early return below, because the link's target has to survive on every
    // platform.
    EXPECT_TRUE(fs::exists(outside / "precious.txt"));
    // Wine cannot delete a Linux link to a folder (it removes it as a folder),
    // so there both stay; Windows deletes the link itself.
    if (PlatformErrors::runningUnderWine()) return;
    EXPECT_EQ(lines.size(), 1u);
    EXPECT_FALSE(exists("ui-assets"));
    // fs::exists would follow the link to its target, so the test asks about the link itself.
    EXPECT_FALSE(isSymlink(dir_ / "x64"));
}

TEST_F(CleanupTest, X64IsKeptWhileListedAndRemovedWhenNot) {
    file("x64/Korvale.exe");
    file("x64/sub/lib.dll");
    list("X64\\Korvale.exe");
    EXPECT_TRUE(obsolete().empty());
    EXPECT_TRUE(exists("x64/sub/lib.dll"));

    manifest_.files.clear();
    list("x64other/a.dat");  // a prefix without the slash does not count
    EXPECT_EQ(obsolete(), (std::vector<std::string>{"1 element(s) obsolete(s) supprime(s) : x64 "
                                                    "(doublon du client 64 bits, desormais a la racine); "}));
    EXPECT_FALSE(exists("x64"));
}

TEST_F(CleanupTest, ObsoleteRemovesFilesAndFoldersInTableOrder) {
    file("mssogg.asi");
    file("force32.txt");
    fs::create_directories(dir_ / "ui-assets");  // an empty folder
    file("Zhon.exe");
    list("zhon.exe");  // still in use, whatever the case
    EXPECT_EQ(obsolete(), (std::vector<std::string>{
                              "3 element(s) obsolete(s) supprime(s) : ui-assets (atelier d'interface, plus livre "
                              "depuis le 02/10/2026); force32.txt (repli 32 bits supprime); mssogg.asi (Miles "
                              "Sound System, retire le 21/09/2026); "}));
    EXPECT_TRUE(exists("Zhon.exe"));
    EXPECT_FALSE(exists("ui-assets"));
}

// Being absent from the manifest does not make a file obsolete: the manifest is empty here and
// Korvale.exe still stays.
TEST_F(CleanupTest, ObsoleteWithoutAnyRowPostsNothing) {
    file("Korvale.exe");
    EXPECT_TRUE(obsolete().empty());
    EXPECT_TRUE(exists("Korvale.exe"));
}

}  // namespace
