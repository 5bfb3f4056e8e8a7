#include "update/cleanup/leftover_sweep.h"
#include "update/launch/self_update_swap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "net/server_manifest.h"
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
    fs::create_directories(dir.path() / "_bundle5.part");
    writeFile(dir / patcherExecutableName(), "the launcher");

    // A bundle's download cut short is left for the run to continue.
    writeFile(dir / "_bundle-0123456789abcdef.part", "x");
    writeFile(dir / "_bundle-0123456789abcdef.part.part", "x");

    sweepLeftovers(dir.path());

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

    sweepLeftovers(dir.path());  // nothing more to do
    EXPECT_EQ(readFile(dir / patcherExecutableName()), "previous build");
}

TEST(LeftoverSweep, MissingDirectoryIsHarmless) {
    EXPECT_NO_THROW(sweepLeftovers("/nonexistent/korvale-sweep-test"));
    EXPECT_NO_THROW(sweepSetAsideFiles("/nonexistent/korvale-sweep-test", ServerManifest{}));
    EXPECT_FALSE(std::filesystem::exists("/nonexistent/korvale-sweep-test"));
}

}  // namespace
