#include "update/leftover_sweep.h"
#include "update/self_update_swap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(LeftoverSweep, NamesItRemoves) {
    struct Case { const char* name; bool removed; };
    const Case cases[] = {
        {"Korvale.exe.old", true}, {"a.old", true},      {"_bundle0.part", true},
        {"_bundle", true},         {"x.OLD", false},     {".old", false},
        {"a.old.txt", false},      {"old", false},       {"my_bundle0.part", false},
        {"_Bundle1.part", false},  {"Patcher.exe", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isLeftoverName(c.name), c.removed) << c.name;
}

TEST(LeftoverSweep, RemovesTopLevelLeftoversOnly) {
    TempDir dir;
    for (const char* name : {"Patcher.old.exe", "Korvale.exe.old", "_bundle2.part", "keep.OLD",
                             ".old", "Korvale.exe", "Data/deep.old"})
        writeFile(dir / name, "x");
    writeFile(dir / patcherExecutableName(), "the launcher");
    fs::create_directories(dir.path() / "folder.old");

    sweepLeftovers(dir.path());

    for (const char* gone : {"Patcher.old.exe", "Korvale.exe.old", "_bundle2.part"})
        EXPECT_FALSE(fs::exists(dir.path() / gone)) << gone;
    for (const char* kept : {"keep.OLD", ".old", "Korvale.exe", "Data/deep.old", "folder.old"})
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
    EXPECT_FALSE(std::filesystem::exists("/nonexistent/korvale-sweep-test"));
}

}  // namespace
