// patcher-cli update: the run for people, with its exit status.

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "support/write_protected_folder.h"

namespace {

using Lines = std::vector<std::string>;

// Takes the output not yet read. The tests call it before wait(), because a program blocked on a
// full, unread pipe would never exit.
Lines outputLines(CliProcess& cli) { return cli.rest(); }

TEST_F(PatcherCliTest, UpdateCommandPrintsPlainLinesAndSucceedsWhenPlayable) {
    ReleaseBuilder release;
    release.version(3).addMany(5);
    publish(release);
    CliProcess cli({"--dir", install.string(), "update"});
    const Lines lines = outputLines(cli);
    EXPECT_EQ(cli.wait(), 0);
    // Guards the indexing below: the connection line, the file count, at least one progress line
    // and the final status. The entry before the last is therefore the final progress line, where
    // the small test files round to 0.0 Mo.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front(), "Connexion au serveur de patch...");
    EXPECT_EQ(lines[1], "5 fichier(s) a telecharger...");
    EXPECT_EQ(lines.back(), "Pret a jouer.");
    // The speed shows only once the run has lasted long enough to measure one.
    EXPECT_TRUE(std::regex_search(
        lines[lines.size() - 2], std::regex(R"(^100%  0\.0 Mo / 0\.0 Mo  ([0-9.]+ Mo/s  )?5 / 5 fichiers  Data/file)")))
        << lines[lines.size() - 2];
    EXPECT_EQ(record(), release.manifestText());
}

TEST_F(PatcherCliTest, UpdateCommandFailsWhenTheGameCannotBePlayed) {
    // Nothing listens on this port, so the connection fails. No game was installed before either,
    // so there are no files to fall back on and the run must fail.
    writeConfig("http://127.0.0.1:" + std::to_string(unusedLocalPort()));
    CliProcess cli({"--dir", install.string(), "update"});
    EXPECT_EQ(outputLines(cli), (Lines{"Connexion au serveur de patch...", "Serveur de patch injoignable."}));
    EXPECT_EQ(cli.wait(), 1);
}

// The game in a folder the player may not write: the failure names the
// folder and what to do, and the game is not playable.
TEST_F(PatcherCliTest, AWriteProtectedGameFolderIsNamedWithWhatToDo) {
    ReleaseBuilder release;
    release.version(3).add("Data/a.res", "aaaa");
    publish(release);
    // Created beforehand so that the protected folder is Data itself, the one the message has to
    // name, while the install folder above it stays writable.
    fs::create_directories(install / "Data");
    const WriteProtectedFolder readOnly(install / "Data");
    // Where the protection cannot be set up, the download would succeed and the test would fail
    // for the wrong reason, so it is skipped with the cause.
    if (!readOnly.unavailable().empty()) GTEST_SKIP() << readOnly.unavailable();
    CliProcess cli({"--dir", install.string(), "update"});
    const Lines lines = outputLines(cli);
    EXPECT_EQ(cli.wait(), 1);
    // Searched for among all the lines, so the test does not depend on what is printed before or
    // after the failure.
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "Echec du telechargement: Data/a.res (dossier protege en ecriture : " + (install / "Data").string() +
                      " - installez le jeu dans un dossier a vous ou autorisez le lanceur)"),
        lines.end())
        << testing::PrintToString(lines);
}

TEST_F(PatcherCliTest, ANotepadConfigurationReachesTheServerAndItsStrayLinesAreLogged) {
    publish(ReleaseBuilder().version(1));
    const std::string text =
        "\xEF\xBB\xBF"
        "baseurl = " +
        server.baseUrl() + "\r\nConnexions=2\r\n";
    writeFile(install / "patcher.ini", text);
    CliProcess cli({"--dir", install.string(), "update"});
    const Lines lines = outputLines(cli);
    EXPECT_EQ(cli.wait(), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "patcher.ini : ligne 2 ignoree (cle inconnue).");
    // The release lists no files, so reaching the server is enough to be up to date.
    EXPECT_EQ(lines.back(), "A jour.");
    // The launcher reports the stray line but leaves the player's file byte for byte as it was.
    EXPECT_EQ(readFile(install / "patcher.ini"), text);
#ifdef _WIN32
    const std::string lineEnd = "\r\n";  // the log is a text file of the platform
#else
    const std::string lineEnd = "\n";
#endif
    // Compares the whole log, so the valid first line must leave no entry in it.
    EXPECT_EQ(readFile(install / "patcher_debug.txt"),
              "patcher.ini ligne 2 ignoree (cle inconnue): Connexions=2" + lineEnd);
}

TEST_F(PatcherCliTest, ASecondLauncherOnTheFolderRunsNothingAndAKilledOneBlocksNothing) {
    publish(ReleaseBuilder().version(1));
    {
        CliProcess first(stdioArgs());
        // Waiting for the ready line matters: without it the second launcher could start before
        // the first one holds the folder.
        first.linesThrough(R"({"type":"ready")");  // it holds the folder while it waits for commands
        // Counted once the first launcher is ready and idle, so any request added during the loop
        // comes from a second one.
        const std::size_t requests = server.requests().size();
        for (const char* mode : {"update", "verify", "--stdio"}) {
            CliProcess second({"--dir", install.string(), mode});
            EXPECT_TRUE(outputLines(second).empty()) << mode;
            EXPECT_EQ(second.wait(), 1) << mode;
            EXPECT_EQ(second.errors(), "patcher-cli: Le lanceur est deja ouvert pour ce dossier.\n") << mode;
        }
        EXPECT_EQ(server.requests().size(), requests) << "the second launcher ran the engine";
        // A killed process gets no chance to clean up, so the run below succeeds only if the hold
        // on the folder ends with the process.
        first.kill();  // as a crash would end it
    }
    CliProcess next({"--dir", install.string(), "update"});
    const Lines lines = outputLines(next);
    EXPECT_EQ(next.wait(), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "A jour.");
}

TEST_F(PatcherCliTest, UsageErrorsExitWithTwoAndTouchNothing) {
    // In order: no arguments, no command, two commands, a folder that does not exist, and --stdio
    // combined with a command.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--dir", install.string()},
        {"--dir", install.string(), "verify", "repair"},
        {"--dir", (install / "missing").string(), "update"},
        {"--stdio", "update"},
    };
    // Removed first, so that the check at the end can tell whether a refused command line created
    // a configuration.
    fs::remove(install / "patcher.ini");
    for (const auto& args : cases) {
        CliProcess cli(args);
        EXPECT_TRUE(outputLines(cli).empty());
        EXPECT_EQ(cli.wait(), 2) << ::testing::PrintToString(args);
        EXPECT_NE(cli.errors().find("utilisation: patcher-cli"), std::string::npos);
    }
    EXPECT_FALSE(fs::exists(install / "patcher.ini"));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PatcherCliTest, HelpAndVersionAnswerOnStandardOutputAndExitWithZero) {
    fs::remove(install / "patcher.ini");
    // The help option follows a complete update command and must win over it: the empty request
    // list at the end shows that no update ran.
    for (const char* help : {"--help", "-h"}) {
        CliProcess cli({"--dir", install.string(), "update", help});
        const Lines lines = outputLines(cli);
        EXPECT_EQ(cli.wait(), 0) << help;
        ASSERT_FALSE(lines.empty()) << help;
        EXPECT_EQ(lines.front(), "utilisation: patcher-cli [--dir DOSSIER] update | verify | repair | --stdio");
#ifndef _WIN32  // under Wine the program sees its folder as a drive path
        // Without --dir the game lives beside patcher-cli.
        const std::string binDir = fs::path(PATCHER_BIN_DIR).string();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "                  " + binDir), lines.end()) << binDir;
#endif
        EXPECT_EQ(cli.errors(), "");
    }
    CliProcess version({"--version"});
    // The bare number on a single line, with no program name around it, so a script can read it
    // directly.
    EXPECT_EQ(outputLines(version), (Lines{"26"}));
    EXPECT_EQ(version.wait(), 0);
    EXPECT_FALSE(fs::exists(install / "patcher.ini"));
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
