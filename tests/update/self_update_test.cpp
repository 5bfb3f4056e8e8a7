// The self-update: the download without a well-formed digest, and the swap of
// the executables with its two failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_clock.h"
#include "support/recording_channel.h"
#include "support/release_builder.h"
#include "support/skip_reasons.h"
#include "support/temp_dir.h"
#include "support/test_certificate.h"
#include "support/test_http_server.h"
#include "update/launch/self_update_swap.h"
#include "update/update_run.h"

namespace fs = std::filesystem;

namespace {

// The swap starts whatever was fetched: over https too, a manifest without a
// well-formed "patcherSha256" gets no patcher fetched at all.
TEST(SelfUpdateDownload, WithoutAWellFormedDigestNothingIsFetched) {
    if (!testTlsAvailable()) GTEST_SKIP() << kNoTlsServer;
    TestInstallDir install;
    TempDir certDir;
    const TestCertificate certificate = makeTestCertificate(certDir.path());
    TestHttpServer server(certificate);
    ScopedSystemTrust trust(certificate);  // Windows: WinHTTP trusts the system store only
    if (!trust.seenBySystem()) GTEST_SKIP() << kLateRoot;
    const std::string digest = sha256Hex("new patcher");
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::vector<std::pair<const char*, std::string>> members = {
        {"no digest", ""},
        {"an empty digest", "\"\""},
        {"a digest in capitals", "\"" + upper + "\""},
        {"a digest cut short", "\"" + digest.substr(0, 63) + "\""},
        {"a number", "12"},
    };
    server.serve("/patch/Patcher27.exe", TestResponse::text("new patcher"));
    for (const auto& [label, member] : members) {
        ReleaseBuilder release;
        release.version(2).add("Data/a.res", "a").patcher(27, "Patcher27.exe");
        if (!member.empty()) release.member("patcherSha256", member);
        for (const auto& [path, body] : release.servedFiles()) server.serve(path, TestResponse::text(body));

        RecordingChannel channel;
        FakeClock clock;
        HttpSessionOptions http;
        http.caFile = certificate.certificate;
        EXPECT_NE(runUpdate(channel, install.context(server.baseUrl()), {.clock = &clock, .http = http}),
                  UpdateOutcome::SelfUpdatePending)
            << label;
        const auto lines = channel.statusLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                            "Echec de la mise a jour du patcher, poursuite avec la version actuelle."),
                  lines.end())
            << label;
        ASSERT_FALSE(channel.ofType<ReadyFlag>().empty()) << label;
        EXPECT_TRUE(channel.ofType<ReadyFlag>().back().canPlay) << label;  // the game goes on
        EXPECT_FALSE(fs::exists(install.dir() / "Patcher.new.exe")) << label;
    }
    EXPECT_TRUE(server.requestsFor("/patch/Patcher27.exe").empty());
}

// Over plain http a newer patcher is never fetched (only TLS vouches for its
// bytes); the debug log says why, so that an operator who published one knows.
TEST(SelfUpdateDownload, APatcherPublishedOverPlainHttpIsNeverUsed) {
    TestInstallDir install;
    TestHttpServer server;
    ReleaseBuilder release;
    release.version(2).add("Data/a.res", "a").patcher(27, "Patcher27.exe");
    release.member("patcherSha256", "\"" + sha256Hex("new patcher") + "\"");
    for (const auto& [path, body] : release.servedFiles()) server.serve(path, TestResponse::text(body));
    server.serve("/patch/Patcher27.exe", TestResponse::text("new patcher"));
    RecordingChannel channel;
    FakeClock clock;
    EXPECT_EQ(runUpdate(channel, install.context(server.baseUrl()), {.clock = &clock, .http = {}}),
              UpdateOutcome::Updated);
    EXPECT_TRUE(server.requestsFor("/patch/Patcher27.exe").empty());
    EXPECT_FALSE(fs::exists(install.dir() / "Patcher.new.exe"));
    const std::vector<std::string> log = install.debugLog();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "SelfUpdate Patcher27.exe (build 27) not used: published over plain http, a launcher is "
                        "taken over https only"),
              log.end());
}

// googletest builds a new fixture for each test, so each swap works in an empty folder of its own.
// Starting the new patcher is off unless a test asks for it.
class SwapTest : public ::testing::Test {
protected:
    fs::path at(const char* name) const { return dir_ / name; }
    std::string content(const char* name) const { return readFile(at(name)); }
    SwapOutcome swap(const char* executable, bool start = false) {
        return swapPatcher(at(executable), dir_.path(), start);
    }

    TempDir dir_;
};

// The three contents tell the files apart afterwards: "new build" must end under the name the
// patcher ran as, and "old build" in Patcher.old.exe in place of "stale", so a leftover of an
// earlier swap must not block this one.
TEST_F(SwapTest, ReplacesThePatcherUnderItsOwnNameAndMakesItExecutable) {
    writeFile(at("MyPatcher"), "old build");
    writeFile(at("Patcher.new.exe"), "new build");
    // Read and write only, so the execute bit found after the swap can only have been set by it.
    fs::permissions(at("Patcher.new.exe"), fs::perms::owner_read | fs::perms::owner_write);
    writeFile(at("Patcher.old.exe"), "stale");

    EXPECT_EQ(swap("MyPatcher"), SwapOutcome::Swapped);
    EXPECT_EQ(content("MyPatcher"), "new build");
#ifndef _WIN32
    // Windows starts a program by its name: there is no permission to give.
    EXPECT_NE(fs::status(at("MyPatcher")).permissions() & fs::perms::owner_exec, fs::perms::none);
#endif
    EXPECT_EQ(content("Patcher.old.exe"), "old build");
    EXPECT_FALSE(fs::exists(at("Patcher.new.exe")));
}

TEST_F(SwapTest, StartsTheNewPatcherWithoutArgumentsInTheInstallDirectory) {
#ifdef _WIN32
    writeFile(at("Patcher.exe"), "old build");
    // The new build records its argument count, its arguments and its working
    // directory (tests/e2e/stub_client_main.cpp).
    fs::copy_file(fs::path(PATCHER_TEST_BIN_DIR) / "test_stub_client.exe", at("Patcher.new.exe"));
    EXPECT_EQ(swap("Patcher.exe", true), SwapOutcome::Swapped);
    const std::string expected = "0\n" + fs::canonical(dir_.path()).string() + "\n";
#else
    writeFile(at("Patcher"), "old build");
    // The new build records its argument count and working directory.
    writeFile(at("Patcher.new.exe"),
              "#!/bin/sh\n{ printf '%s\\n' \"$#\"; pwd; } > started.tmp\nmv started.tmp started.txt\n");
    EXPECT_EQ(swap("Patcher", true), SwapOutcome::Swapped);
    const std::string expected = "0\n" + fs::canonical(dir_.path()).string() + "\n";
#endif
    for (int i = 0; i < 1000 && !fs::exists(at("started.txt")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(content("started.txt"), expected);
}

TEST_F(SwapTest, APatcherThatCannotBeRenamedStaysAndTheNewOneWaits) {
    writeFile(at("Patcher.new.exe"), "new build");
    EXPECT_EQ(swap("Patcher"), SwapOutcome::RenameFailed);  // nothing by that name
    EXPECT_EQ(swapFailureText(SwapOutcome::RenameFailed), "Impossible de remplacer le patcher (fichier verrouille).");
    EXPECT_EQ(content("Patcher.new.exe"), "new build");
}

TEST_F(SwapTest, ANewPatcherThatCannotBeMovedInLeavesTheOldOneInPlace) {
    writeFile(at("Patcher"), "old build");
    // No Patcher.new.exe to move in (it vanished after the download).
    EXPECT_EQ(swap("Patcher"), SwapOutcome::MoveFailed);
    EXPECT_EQ(swapFailureText(SwapOutcome::MoveFailed), "Mise a jour du patcher incomplete, relance annulee.");
    // Together these two checks say the folder ends as it began: the old build under its own name
    // and no copy set aside.
    EXPECT_EQ(content("Patcher"), "old build");
    EXPECT_FALSE(fs::exists(at("Patcher.old.exe")));
}

}  // namespace
