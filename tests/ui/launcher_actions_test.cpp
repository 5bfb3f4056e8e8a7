#include "ui/launcher_actions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "settings/link_opener.h"
#include "support/recording_channel.h"
#include "support/temp_dir.h"
#include "ui/stream_message_box.h"
#include "update/launch/launcher_health.h"

namespace {

// The first-load update says the start notice once, before the run's own
// lines, even when the page loads again after a run that could not start.
TEST(LauncherActionsStartNotice, IsSaidOnceBeforeTheFirstRunsLines) {
    const TestInstallDir install;
    PatcherContext context = install.context();
    context.startNotice = "patcher.ini : ligne 2 ignoree (Connections va de 1 a 8).";
    auto channel = std::make_shared<RecordingChannel>();
    bool noThread = true;  // at the first load
    RunService runs(
        channel,
        [](RunKind, UiChannel& events, std::stop_token, VerificationMemory&) -> RunResult {
            PostStatus(events, "run");
            return UpdateOutcome::UpToDate;
        },
        [&noThread](std::function<void()> job) {
            if (noThread) throw std::runtime_error("no thread");
            job();
        });
    std::ostringstream sink;
    StreamLinkOpener links(sink);
    StreamMessageBox box(sink);
    LauncherActions actions(context, runs, channel, links, box);

    EXPECT_FALSE(actions.startUpdate());
    noThread = false;
    EXPECT_TRUE(actions.startUpdate());
    EXPECT_TRUE(actions.startUpdate());
    EXPECT_EQ(channel->statusLines(),
              (std::vector<std::string>{"patcher.ini : ligne 2 ignoree (Connections va de 1 a 8).", "run", "run"}));
}

TEST(LauncherActionsStartNotice, NothingIsSaidWithoutOne) {
    const TestInstallDir install;
    auto channel = std::make_shared<RecordingChannel>();
    RunService runs(
        channel, [](RunKind, UiChannel&, std::stop_token, VerificationMemory&) -> RunResult { return {}; },
        [](std::function<void()> job) { job(); });
    std::ostringstream sink;
    StreamLinkOpener links(sink);
    StreamMessageBox box(sink);
    LauncherActions actions(install.context(), runs, channel, links, box);
    EXPECT_TRUE(actions.startUpdate());
    EXPECT_TRUE(channel->statusLines().empty());
}

// The record tests/e2e/stub_client_main.cpp writes beside itself once it has
// its arguments: their count, each one, and its working directory.
std::string waitForRecord(const std::filesystem::path& record, long lines) {
    std::string text;
    for (int i = 0; i < 1000; ++i) {
        text = std::filesystem::exists(record) ? readFile(record) : std::string();
        if (std::count(text.begin(), text.end(), '\n') >= lines) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
}

#ifdef _WIN32
const std::filesystem::path kStub = std::filesystem::path(PATCHER_TEST_BIN_DIR) / "test_stub_client.exe";
const std::filesystem::path kNewLauncher = std::filesystem::path(PATCHER_TEST_BIN_DIR) / "test_new_launcher.exe";
#else
const std::filesystem::path kStub = std::filesystem::path(PATCHER_TEST_BIN_DIR) / "test_stub_client";
const std::filesystem::path kNewLauncher = std::filesystem::path(PATCHER_TEST_BIN_DIR) / "test_new_launcher";
#endif

// The new patcher is started on the folder the old one worked on, under its
// start check: in its own folder with the check's flag only, with --dir too
// when the launcher was started on another one (a name with a space, which
// the command line must keep whole). It reports (tests/update/new_launcher_main.cpp)
// and stays.
TEST(ApplySelfUpdate, TheNewPatcherWorksOnTheSameFolder) {
    const TempDir temp;
    const std::filesystem::path game = temp / "game dir";
    const std::filesystem::path program = temp / "program dir";
    std::filesystem::create_directories(game);
    std::filesystem::create_directories(program);
    writeFile(game / "launcher_mode.txt", "healthy");
    const struct {
        std::filesystem::path folder;  // where the running launcher is
        std::string record;
    } cases[] = {
        {game, "1\n--report-health\n"},
        {program, "3\n--dir\n" + game.string() + "\n--report-health\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.string());
        PatcherContext context;
        context.installDir = game;
        context.executablePath = c.folder / patcherExecutableName();
        writeFile(context.executablePath, "the old patcher");
        std::filesystem::copy_file(kNewLauncher, game / "Patcher.new.exe",
                                   std::filesystem::copy_options::overwrite_existing);
        std::ostringstream shown;
        StreamMessageBox box(shown);
        applySelfUpdate(context, box);
        EXPECT_EQ(shown.str(), "");
        EXPECT_EQ(readFile(game / "new_launcher_args.txt"), c.record);
        EXPECT_EQ(readFile(context.executablePath), readFile(kNewLauncher));
        std::filesystem::remove(game / "new_launcher_args.txt");
    }
}

// A new patcher that crashes at start: the player is told, and the old one,
// back under its name, is started again as the player would start it.
TEST(ApplySelfUpdate, ANewPatcherThatCrashesAtStartGivesTheOldOneBack) {
    const TempDir temp;
    writeFile(temp / "launcher_mode.txt", "crash");
    PatcherContext context;
    context.installDir = temp.path();
    context.executablePath = temp / patcherExecutableName();
    // The old patcher records how it was started (tests/e2e/stub_client_main.cpp).
    std::filesystem::copy_file(kStub, context.executablePath);
    std::filesystem::copy_file(kNewLauncher, temp / "Patcher.new.exe");
    std::ostringstream shown;
    StreamMessageBox box(shown);
    applySelfUpdate(context, box);
    EXPECT_NE(shown.str().find("Nouveau lanceur defectueux, ancienne version conservee."), std::string::npos)
        << shown.str();
    EXPECT_EQ(waitForRecord(temp / "started.txt", 2), "0\n" + temp.path().string() + "\n");
    EXPECT_EQ(readFile(context.executablePath), readFile(kStub));
    EXPECT_EQ(readFile(temp / "Patcher.failed.exe"), readFile(kNewLauncher));
}

// The first update run is where a launcher under its start check reports; a
// launcher started by the player clears a check cut short, so the sweep may
// take the old launcher again.
TEST(LauncherActionsHealth, TheFirstRunReportsOrClearsAStaleCheck) {
    for (const bool reportsHealth : {true, false}) {
        SCOPED_TRACE(reportsHealth);
        const TestInstallDir install;
        PatcherContext context = install.context();
        context.reportsHealth = reportsHealth;
        ASSERT_TRUE(beginHealthCheck(install.dir()));
        auto channel = std::make_shared<RecordingChannel>();
        RunService runs(
            channel, [](RunKind, UiChannel&, std::stop_token, VerificationMemory&) -> RunResult { return {}; },
            [](std::function<void()> job) { job(); });
        std::ostringstream sink;
        StreamLinkOpener links(sink);
        StreamMessageBox box(sink);
        LauncherActions actions(context, runs, channel, links, box);
        EXPECT_TRUE(actions.startUpdate());
        EXPECT_EQ(launcherReportedHealthy(install.dir()), reportsHealth);
        EXPECT_EQ(healthCheckPending(install.dir()), reportsHealth);
    }
}

}  // namespace
