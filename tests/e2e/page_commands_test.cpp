// Page commands sent to patcher-cli --stdio on its stdin while the update runs.

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"
#include "support/lines.h"
#include "support/scoped_env.h"

namespace {

class PageCommandsE2eTest : public PatcherCliTest {
protected:
    // A client that writes its argument count, argument and working directory
    // beside itself (tests/e2e/stub_client_main.cpp).
    void installStubClient() {
        fs::path stub = fs::path(PATCHER_TEST_BIN_DIR) / "test_stub_client";
#ifdef _WIN32
        stub += ".exe";
#endif
        fs::copy_file(stub, install / "Korvale.exe");  // with its permissions
    }

    // Waits for the run's ready message, which must allow play, then sends
    // "play"; the launcher's exit code.
    int playOnceReady(CliProcess& cli) {
        const Lines lines = cli.linesThrough(R"({"type":"ready")");
        EXPECT_FALSE(lines.empty());
        if (!lines.empty()) {
            EXPECT_EQ(lines.back(), R"({"type":"ready","canPlay":true})");
        }
        cli.send(R"({"action":"play"})");
        return cli.wait();
    }

    // Bounded wait for the stub's record.
    std::string stubRecord() {
        const fs::path record = install / "started.txt";
        for (int i = 0; i < 1000 && !fs::exists(record); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return readFile(record);
    }
};

TEST_F(PageCommandsE2eTest, PlayIsRefusedBeforeReadyAndStartsTheClientAfter) {
    installStubClient();
    ReleaseBuilder release;
    release.version(2).add("Data/a.res", "a");
    publish(release);
    // The manifest comes late, so the first commands are handled before any ready.
    TestResponse manifest = TestResponse::text(release.manifestText());
    manifest.delay = std::chrono::milliseconds(1500);
    server.serve("/patch/version.json", manifest);

    CliProcess cli(stdioArgs());
    cli.send(R"({"action":"play"})");
    cli.send(R"({"action":"getOptions"})");                  // its answer shows that "play" was handled
    Lines lines = cli.linesThrough(R"({"type":"options")");  // the start-up options
    Lines answered = cli.linesThrough(R"({"type":"options")");
    EXPECT_EQ(ofType(answered, "options").size(), 1u);
    EXPECT_TRUE(ofType(answered, "ready").empty()) << "the ready came before the commands";
    EXPECT_FALSE(fs::exists(install / "started.txt"));

    lines = cli.linesThrough(R"({"type":"ready")");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), R"({"type":"ready","canPlay":true})");
    cli.send(R"({"action":"play"})");
    EXPECT_TRUE(cli.rest().empty());
    EXPECT_EQ(cli.wait(), 0);
    EXPECT_EQ(stubRecord(), "1\nkorvale\n" + install.string() + "\n");
    EXPECT_EQ(cli.errors(), "");
}

#ifndef _WIN32
// The client as the patch server delivers it (files arrive without their
// permissions): a Linux program is started directly, a Windows program through
// the wine found on PATH, and without one the player is told what is missing.
TEST_F(PageCommandsE2eTest, PlayOnLinuxStartsTheDeliveredClientDirectlyOrThroughWine) {
    const fs::path stub = fs::path(PATCHER_TEST_BIN_DIR) / "test_stub_client";
    const fs::path wineDir = temp / "wine bin";
    fs::create_directories(wineDir);
    fs::copy_file(stub, wineDir / "wine");  // a stand-in that records how it was started
    fs::create_directories(temp / "empty");
    const std::string installed = (install / "Korvale.exe").string();
    const struct {
        const char* name;
        std::string client;
        std::string path;      // PATH of the launcher
        fs::path record;       // written by whichever stand-in started
        std::string expected;  // its record, or the message on stderr
    } cases[] = {
        {"linux program", readFile(stub), (temp / "empty").string(), install / "started.txt",
         "1\nkorvale\n" + install.string() + "\n"},
        {"windows program", std::string("MZ\x90\0 Windows client", 19),
         (temp / "empty").string() + ":" + wineDir.string(), wineDir / "started.txt",
         "2\n" + installed + "\nkorvale\n" + install.string() + "\n"},
        {"windows program without wine",
         std::string("MZ\x90\0 Windows client", 19),
         (temp / "empty").string(),
         {},
         "KorvaleMMO Patcher v26: Wine est necessaire pour jouer sous Linux.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const fs::path& old : {install / "Korvale.exe", install / "patch_manifest.json", install / "started.txt",
                                    wineDir / "started.txt"})
            fs::remove(old);
        ReleaseBuilder release;
        release.version(2).add("Korvale.exe", c.client);
        publish(release);
        const ScopedEnv path("PATH", c.path.c_str());
        CliProcess cli(stdioArgs());
        EXPECT_EQ(playOnceReady(cli), 0);
        if (c.record.empty()) {
            EXPECT_EQ(cli.errors(), c.expected);
        } else {
            EXPECT_EQ(cli.errors(), "");
            for (int i = 0; i < 1000 && !fs::exists(c.record); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(readFile(c.record), c.expected);
        }
    }
}
#endif

TEST_F(PageCommandsE2eTest, TheAboutMessageFollowsTheOptionsAndTheInstallFolderIsTheOnlyOneOpened) {
    publish(ReleaseBuilder().version(1));
    CliProcess cli(stdioArgs());
    ASSERT_FALSE(cli.linesThrough(R"({"type":"options")").empty());
    const auto about = cli.nextLine();
    ASSERT_TRUE(about.has_value());
    const MiniJson::Value message = parseMessage(*about);
    EXPECT_EQ(typeOf(*about), "about");
    EXPECT_EQ(numberIn(*about, "build"), 26);
    ASSERT_NE(message.find("installDir"), nullptr);
    EXPECT_EQ(message.find("installDir")->stringOr(""), install.string());
    ASSERT_NE(message.find("logFile"), nullptr);
    EXPECT_EQ(message.find("logFile")->stringOr(""), (install / "patcher_debug.txt").string());
    cli.send(R"({"action":"openInstallFolder","path":"/etc"})");
    cli.closeInput();
    cli.rest();
    EXPECT_EQ(cli.wait(), 0);
    EXPECT_EQ(cli.errors(), "open: " + install.string() + "\n");
}

TEST_F(PageCommandsE2eTest, AClientThatCannotStartShowsItsMessageAndTheLauncherEnds) {
    writeFile(install / "Korvale.exe", "not a program");  // present, but not executable
    writeConfig("http://127.0.0.1:" + std::to_string(unusedLocalPort()));
    CliProcess cli(stdioArgs());
    EXPECT_EQ(playOnceReady(cli), 0);
#ifdef _WIN32
    // Windows answers a file that is no program with ERROR_BAD_EXE_FORMAT (193),
    // its answer to a 64-bit program on a 32-bit system too.
    EXPECT_EQ(cli.errors(), "KorvaleMMO Patcher v26: Korvale necessite Windows 64 bits.\n");
#else
    EXPECT_EQ(cli.errors(), "KorvaleMMO Patcher v26: Impossible de lancer le client\n");
#endif
}

TEST_F(PageCommandsE2eTest, EndingCommandsStopARunningUpdate) {
    for (const char* command : {R"({"action":"cancel"})", R"({"action":"windowClose"})"}) {
        SCOPED_TRACE(command);
        ReleaseBuilder release;
        release.version(2).add("Data/big.res", std::string(100000, 'b'));
        publish(release);
        TestResponse stalled = TestResponse::text(std::string(100000, 'b'));
        stalled.stallAfter = 1000;  // never finishes while the test runs
        server.serve("/patch/Data/big.res", stalled);

        CliProcess cli(stdioArgs());
        cli.linesThrough("1 fichier(s) a telecharger...");
        cli.send(R"({"action":"windowMinimize"})");  // does nothing here
        cli.send(command);
        EXPECT_EQ(cli.wait(), 0);
        EXPECT_FALSE(has(cli.rest(), R"({"type":"ready","canPlay":true})"));
    }
}

TEST_F(PageCommandsE2eTest, TheEndOfInputWaitsForTheNewsFetch) {
    TestResponse late = TestResponse::text(R"({"items":[]})");
    late.delay = std::chrono::milliseconds(500);
    server.serve("/api/news.json", late);
    publish(ReleaseBuilder().version(1));
    CliProcess cli(stdioArgs());
    cli.linesThrough(R"({"type":"ready")");  // the update run is over
    cli.send(R"({"action":"getNews"})");
    cli.closeInput();
    const Lines lines = cli.rest();
    EXPECT_EQ(cli.wait(), 0);
    ASSERT_EQ(ofType(lines, "news").size(), 1u);
    EXPECT_NE(ofType(lines, "news")[0].find("\"ok\":true"), std::string::npos) << ofType(lines, "news")[0];
}

}  // namespace
