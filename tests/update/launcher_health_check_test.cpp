// The start check of a launcher swapped in by a self-update, with a stand-in
// new launcher (tests/update/new_launcher_main.cpp) that reports, crashes at
// start, ends without a report or hangs.
#include "update/launch/launcher_health_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/sha256.h"
#include "update/cleanup/leftover_sweep.h"
#include "update/launch/launcher_health.h"
#include "update/launch/self_update_swap.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

#ifdef _WIN32
const fs::path kNewLauncher = fs::path(PATCHER_TEST_BIN_DIR) / "test_new_launcher.exe";
#else
const fs::path kNewLauncher = fs::path(PATCHER_TEST_BIN_DIR) / "test_new_launcher";
#endif

class LauncherHealthCheckTest : public ::testing::Test {
protected:
    fs::path launcher() const { return dir_ / patcherExecutableName(); }
    fs::path at(const char* name) const { return dir_ / name; }

    // The state a swap leaves: the new launcher under the launcher's name, the
    // old one (a startable program) beside it as Patcher.old.exe.
    void swappedIn(const std::string& mode) {
        fs::copy_file(kNewLauncher, launcher());
        writeFile(at("Patcher.old.exe"), "#!/bin/sh\n# the old build\n");
        makeStartable(at("Patcher.old.exe"));
        writeFile(at("launcher_mode.txt"), mode);
    }

    TempDir dir_;
};

TEST_F(LauncherHealthCheckTest, AHealthyLauncherStaysAndTheOldOneGoesAtTheNextSweep) {
    swappedIn("healthy");
    const std::string newBuild = readFile(launcher());
    // The folder's lock goes once, before the new launcher starts: it takes it before it reports.
    int releases = 0;
    bool startedFirst = false;
    setFolderRelease([&] {
        ++releases;
        startedFirst = fs::exists(at("new_launcher_args.txt"));
    });
    EXPECT_EQ(checkNewLauncher(launcher(), dir_.path(), {"--dir", "game dir"}), HealthVerdict::Healthy);
    EXPECT_EQ(releases, 1);
    EXPECT_FALSE(startedFirst);
    EXPECT_EQ(readFile(at("new_launcher_args.txt")), "3\n--dir\ngame dir\n--report-health\n");
    EXPECT_EQ(readFile(launcher()), newBuild);
    EXPECT_FALSE(fs::exists(at("patcher_health.txt")));
    EXPECT_FALSE(fs::exists(at("Patcher.failed.exe")));
    EXPECT_EQ(refusedLauncherDigest(dir_.path()), std::nullopt);
    ASSERT_TRUE(fs::exists(at("Patcher.old.exe")));
    sweepLeftovers(dir_.path());
    EXPECT_FALSE(fs::exists(at("Patcher.old.exe")));
}

TEST_F(LauncherHealthCheckTest, ALauncherThatDoesNotReportIsSetAsideAndTheOldOneIsBack) {
    struct Case {
        const char* name;
        const char* mode;  // empty: no program at all, only bytes
        std::chrono::milliseconds bound;
    };
    const Case cases[] = {
        {"crashes at start", "crash", 60s},
        {"ends without reporting", "quits", 60s},
        {"hangs, and is killed at the bound", "hang", 500ms},
        {"cannot be started", "", 60s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.mode) {
            swappedIn(c.mode);
        } else {
            swappedIn("healthy");
            writeFile(launcher(), "not a program");
        }
        const std::string newBuild = readFile(launcher());
        const std::string oldBuild = readFile(at("Patcher.old.exe"));

        EXPECT_EQ(checkNewLauncher(launcher(), dir_.path(), {}, c.bound), HealthVerdict::RolledBack);
        EXPECT_EQ(readFile(launcher()), oldBuild);
#ifndef _WIN32
        EXPECT_NE(fs::status(launcher()).permissions() & fs::perms::owner_exec, fs::perms::none)
            << "the old launcher stays startable";
#endif
        EXPECT_FALSE(fs::exists(at("Patcher.old.exe")));
        EXPECT_EQ(readFile(at("Patcher.failed.exe")), newBuild);
        EXPECT_EQ(refusedLauncherDigest(dir_.path()), Sha256Hasher().hashFile(at("Patcher.failed.exe")));
        EXPECT_FALSE(fs::exists(at("patcher_health.txt")));
        EXPECT_EQ(healthVerdictText(HealthVerdict::RolledBack),
                  "Nouveau lanceur defectueux, ancienne version conservee.");
        if (*c.mode) {
            EXPECT_EQ(readFile(at("new_launcher_args.txt")), "1\n--report-health\n");
        }

        for (const char* name : {"Patcher.failed.exe", "new_launcher_args.txt"}) fs::remove(at(name));
        fs::remove(launcher());
    }
}

// Without Patcher.old.exe there is nothing to go back to: the new launcher
// stays under the launcher's name rather than none.
TEST_F(LauncherHealthCheckTest, WithoutTheOldLauncherTheFailedOneStays) {
    swappedIn("quits");
    fs::remove(at("Patcher.old.exe"));
    const std::string newBuild = readFile(launcher());
    EXPECT_EQ(checkNewLauncher(launcher(), dir_.path(), {}), HealthVerdict::NotRolledBack);
    EXPECT_EQ(readFile(launcher()), newBuild);
    EXPECT_FALSE(healthVerdictText(HealthVerdict::NotRolledBack).empty());
}

// A failed launcher that cannot be moved aside (here a folder already holds
// the set-aside name): the old one stays beside it, kept from the sweep.
TEST_F(LauncherHealthCheckTest, WhenTheFailedOneCannotBeSetAsideTheOldOneIsKeptForLater) {
    swappedIn("quits");
    fs::create_directories(at("Patcher.failed.exe") / "x");
    EXPECT_EQ(checkNewLauncher(launcher(), dir_.path(), {}), HealthVerdict::NotRolledBack);
    sweepLeftovers(dir_.path());
    EXPECT_TRUE(fs::exists(at("Patcher.old.exe")));
    EXPECT_TRUE(healthCheckPending(dir_.path()));
}

// While a check is pending (underway, or cut short by the old launcher's end)
// the sweep keeps the way back.
TEST(LauncherHealthFiles, APendingCheckKeepsTheOldLauncherFromTheSweep) {
    const TempDir dir;
    writeFile(dir / patcherExecutableName(), "new build");
    writeFile(dir / "Patcher.old.exe", "old build");
    ASSERT_TRUE(beginHealthCheck(dir.path()));
    EXPECT_FALSE(launcherReportedHealthy(dir.path()));
    sweepLeftovers(dir.path());
    EXPECT_TRUE(fs::exists(dir / "Patcher.old.exe"));
    reportLauncherHealthy(dir.path());
    EXPECT_TRUE(launcherReportedHealthy(dir.path()));
    sweepLeftovers(dir.path());
    EXPECT_TRUE(fs::exists(dir / "Patcher.old.exe")) << "the old launcher has not read the report yet";
    endHealthCheck(dir.path());
    sweepLeftovers(dir.path());
    EXPECT_FALSE(fs::exists(dir / "Patcher.old.exe"));
}

TEST(LauncherHealthFiles, OnlyAWellFormedDigestIsARefusal) {
    const TempDir dir;
    const std::string digest(64, 'a');
    const struct {
        const char* name;
        std::string text;
        std::optional<std::string> refused;
    } cases[] = {
        {"a digest and a line end", digest + "\n", digest},
        {"a Windows line end", digest + "\r\n", digest},
        {"capitals", std::string(64, 'A') + "\n", std::nullopt},
        {"too short", std::string(63, 'a'), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        writeFile(dir / "patcher_refused.txt", c.text);
        EXPECT_EQ(refusedLauncherDigest(dir.path()), c.refused) << c.name;
    }
    EXPECT_FALSE(refuseLauncher(dir.path(), "not a digest"));
    EXPECT_TRUE(refuseLauncher(dir.path(), digest));
    EXPECT_EQ(refusedLauncherDigest(dir.path()), digest);
}

}  // namespace
