/*
 * Pins down when a file is moved aside to its name plus ".old" before being replaced: only when it
 * exists and the probe reports it in use. Most tests pass a lambda as the probe to force either
 * answer; the last relies on the platform's own.
 */
#include <gtest/gtest.h>

#include "update/download/locked_file.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(MoveAsideIfLocked, NothingThereIsFineAndNotProbed) {
    TempDir dir;
    bool probed = false;
    // The assignment both records the call and answers "in use", so a probe of a missing file
    // would show in the flag.
    EXPECT_TRUE(moveAsideIfLocked(dir / "missing.dll", [&](const fs::path&) { return probed = true; }));
    EXPECT_FALSE(probed);
    EXPECT_FALSE(fs::exists(dir / "missing.dll.old"));
}

TEST(MoveAsideIfLocked, FileNotInUseStaysWhereItIs) {
    TempDir dir;
    writeFile(dir / "free.dll", "free");
    EXPECT_TRUE(moveAsideIfLocked(dir / "free.dll", [](const fs::path&) { return false; }));
    EXPECT_EQ(readFile(dir / "free.dll"), "free");
    EXPECT_FALSE(fs::exists(dir / "free.dll.old"));
}

TEST(MoveAsideIfLocked, FileInUseReplacesAnEarlierOld) {
    TempDir dir;
    writeFile(dir / "busy.dll", "loaded");
    writeFile(dir / "busy.dll.old", "stale");
    EXPECT_TRUE(moveAsideIfLocked(dir / "busy.dll", [](const fs::path&) { return true; }));
    EXPECT_FALSE(fs::exists(dir / "busy.dll"));
    EXPECT_EQ(readFile(dir / "busy.dll.old"), "loaded");
}

TEST(MoveAsideIfLocked, PlatformProbeOnPosixNeverBlocksAnOpenFile) {
#ifdef _WIN32
    GTEST_SKIP() << "POSIX only: on Windows an open file can block its replacement (tests/windows)";
#else
    TempDir dir;
    writeFile(dir / "open.dll", "held");
    std::FILE* held = std::fopen((dir / "open.dll").c_str(), "rb");
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(isFileInUse(dir / "open.dll"));
    // With no probe passed, the default one decides while the handle is still open.
    EXPECT_TRUE(moveAsideIfLocked(dir / "open.dll"));
    EXPECT_TRUE(fs::exists(dir / "open.dll"));
    std::fclose(held);
#endif
}

}  // namespace
