#include "update/cleanup/leftover_sweep.h"
#include "update/launch/self_update_swap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "net/server_manifest.h"
#include "support/symlink.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(LeftoverSweep, BundleTempNames) {
    struct Case {
        const char* name;
        bool removed;
    };
    const Case cases[] = {
        {"_bundle0.part", true},
        {"_bundle12.part", true},
        {"_bundle3.part.part", true},
        {"_bundle", false},
        {"_bundle.part", false},
        {"_bundles.txt", false},
        {"_bundle_maps.dat", false},
        {"_bundle1.partx", false},
        {"_bundle1.part.part.part", false},
        {"_Bundle1.part", false},
        {"my_bundle0.part", false},
        {"_bundle-1.part", false},
        {"_bundle-0123456789abcdef.part", true},
        {"_bundle-0123456789abcdef.part.part", true},
        {"_bundle-0123456789ABCDEF.part", false},
        {"_bundle-0123456789abcde.part", false},
        {"_bundle-0123456789abcdef0.part", false},
        {"_bundle-0123456789abcdef.part.part.part", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isBundleTempName(c.name), c.removed) << c.name;
}

TEST(LeftoverSweep, RemovesThePreviousPatcherAndBundleTempFilesAtTheTopLevelOnly) {
    TempDir dir;
    for (const char* name : {"Patcher.old.exe", "_bundle2.part", "_bundle0.part.part", "_bundles.txt",
                             "Korvale.exe.old", "Data/_bundle1.part"})
        writeFile(dir / name, "x");
    // A folder whose name matches the pattern has to stay.
    fs::create_directories(dir.path() / "_bundle5.part");
    // The launcher must exist here, or the sweep would rename Patcher.old.exe back into place
    // instead of deleting it, as a later test shows.
    writeFile(dir / patcherExecutableName(), "the launcher");

    // A bundle's download cut short is left for the run to continue.
    writeFile(dir / "_bundle-0123456789abcdef.part", "x");
    writeFile(dir / "_bundle-0123456789abcdef.part.part", "x");

    sweepLeftovers(dir.path());

    // isBundleTempName accepts this name too, so the sweep makes an exception of its own for it.
    // The same name with a single ".part" is removed.
    EXPECT_TRUE(fs::exists(dir.path() / "_bundle-0123456789abcdef.part.part"));
    for (const char* gone : {"Patcher.old.exe", "_bundle2.part", "_bundle0.part.part", "_bundle-0123456789abcdef.part"})
        EXPECT_FALSE(fs::exists(dir.path() / gone)) << gone;
    for (const char* kept : {"_bundles.txt", "Korvale.exe.old", "Data/_bundle1.part", "_bundle5.part"})
        EXPECT_TRUE(fs::exists(dir.path() / kept)) << kept;
}

// A file set aside as "X.old" is the launcher's only when X is a top-level
// file of the release and X.old is not one.
TEST(LeftoverSweep, SetAsideFilesAreThoseOfListedTopLevelFiles) {
    TempDir dir;
    ServerManifest manifest;
    for (const char* path : {"Korvale.exe", "readme.old", "Data/a.dll", "notes"})
        manifest.files.push_back(FileEntry{path, 1, "", path});
    for (const char* name : {"Korvale.exe.old", "readme.old", "mine.old", "Data/a.dll.old"}) writeFile(dir / name, "x");
    fs::create_directories(dir.path() / "notes.old");

    sweepSetAsideFiles(dir.path(), manifest);

    EXPECT_FALSE(fs::exists(dir.path() / "Korvale.exe.old"));
    for (const char* kept : {"readme.old", "mine.old", "Data/a.dll.old", "notes.old"})
        EXPECT_TRUE(fs::exists(dir.path() / kept)) << kept;
}

// A swap cut short between its two renames leaves the previous patcher as
// Patcher.old.exe and no launcher: the sweep puts it back, never deletes it.
TEST(LeftoverSweep, ThePreviousPatcherIsPutBackWhenNoLauncherIsLeft) {
    TempDir dir;
    writeFile(dir / "Patcher.old.exe", "previous build");
    writeFile(dir / "Patcher.new.exe", "new build");
    sweepLeftovers(dir.path());
    EXPECT_EQ(readFile(dir / patcherExecutableName()), "previous build");
    EXPECT_FALSE(fs::exists(dir / "Patcher.old.exe"));
    EXPECT_EQ(readFile(dir / "Patcher.new.exe"), "new build");  // the next self-update replaces it

    // A second run finds a launcher and no old patcher, and must leave the restored file as it is.
    sweepLeftovers(dir.path());  // nothing more to do
    EXPECT_EQ(readFile(dir / patcherExecutableName()), "previous build");
}

// The part files of names the release no longer lists go, at any depth; the
// part of a listed name stays for its download to continue, and the
// launcher's parts and the player's files stay whatever their names.
TEST(LeftoverSweep, PartFilesOfNamesNoLongerListedGo) {
    TempDir dir;
    ServerManifest manifest;
    for (const char* path : {"Korvale.exe", "Data/a.res", "Data/Maps/kept.res"})
        manifest.files.push_back(FileEntry{path, 1, "", path});
    struct Case {
        const char* path;
        bool removed;
    };
    const Case cases[] = {
        {"Data/dropped.res.part", true},
        {"Data/Maps/deep/er/renamed.res.part", true},
        {"old.dll.part", true},
        {"Data/a.res.part", false},
        {"Data/Maps/KEPT.res.part", false},  // compared as the cleanups compare names
        {"Korvale.exe.part", false},
        {"Data/dropped.res", false},  // not a part file: the residual cleanup's business
        {"Data/dropped.res.partial", false},
        {"Patcher.new.exe.part", false},
        {"_bundle-0123456789abcdef.part.part", false},
        {"Data/x.res.part.part", false},
        {"webview2data/cache.bin.part", false},
        {"Client/log/today.txt.part", false},
        // The downloaded forms of listed files stay for their fetch; those of others go.
        {"Data/a.res.patch.part", false},
        {"Data/a.res.zst.part", false},
        {"Data/dropped.res.patch.part", true},
        {"Data/dropped.res.zst.part", true},
        {"Data/a.res.gz.part", true},
    };
    for (const Case& c : cases) writeFile(dir / c.path, "cut short");
    fs::create_directories(dir.path() / "Data/folder.res.part");

    sweepStaleFileParts(dir.path(), manifest);

    for (const Case& c : cases) EXPECT_EQ(fs::exists(dir.path() / c.path), !c.removed) << c.path;
    EXPECT_TRUE(fs::is_directory(dir.path() / "Data/folder.res.part"));
}

// A link is never removed nor followed: what it leads to is not the installation's.
TEST(LeftoverSweep, PartFileSweepLeavesLinksAndWhatTheyLeadTo) {
    TempDir dir;
    TempDir outside;
    writeFile(outside / "elsewhere.res.part", "not ours");
    writeFile(outside / "target", "not ours");
    fs::create_directories(dir.path() / "Data");
    if (!makeSymlink(outside.path(), dir.path() / "Data/linked", true)) GTEST_SKIP() << kNoSymlink;
    makeSymlink(outside.path(), dir.path() / "Data/linked.res.part", true);  // named like a part file
    const bool fileLink = makeSymlink(outside / "target", dir.path() / "Data/link.res.part");

    sweepStaleFileParts(dir.path(), ServerManifest{});

    EXPECT_EQ(readFile(outside / "elsewhere.res.part"), "not ours");
    EXPECT_EQ(readFile(outside / "target"), "not ours");
    if (fileLink) {
        EXPECT_TRUE(isSymlink(dir.path() / "Data/link.res.part"));
    }
}

TEST(LeftoverSweep, MissingDirectoryIsHarmless) {
    EXPECT_NO_THROW(sweepLeftovers("/nonexistent/korvale-sweep-test"));
    EXPECT_NO_THROW(sweepSetAsideFiles("/nonexistent/korvale-sweep-test", ServerManifest{}));
    EXPECT_NO_THROW(sweepStaleFileParts("/nonexistent/korvale-sweep-test", ServerManifest{}));
    EXPECT_FALSE(std::filesystem::exists("/nonexistent/korvale-sweep-test"));
}

}  // namespace
