/*
 * Checks how command lines are read, for patcher-cli and for the desktop launcher, and the usage
 * text. Both parsers return an empty optional and fill `error` when they refuse; an accepted line
 * with an empty folder means that --dir was not given. They take folders that need not exist:
 * whether one does is settled separately by existingInstallDir, whose test is the one here that
 * works on real files.
 */
#include "ui/cli_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "support/temp_dir.h"

namespace {

using Args = std::vector<std::string>;

// The mode may stand before or after --dir and its value, and a folder with a space is one
// argument. The folder comes back as typed: "rel" stays relative.
TEST(CliOptionsTest, AcceptsTheFourForms) {
    struct Case {
        Args args;
        CliOptions::Mode mode;
        std::string dir;
    };
    const Case cases[] = {
        {{"--stdio"}, CliOptions::Mode::Stdio, ""},
        {{"update"}, CliOptions::Mode::Update, ""},
        {{"--dir", "/tmp/a b", "--stdio"}, CliOptions::Mode::Stdio, "/tmp/a b"},
        {{"--dir", "rel", "update"}, CliOptions::Mode::Update, "rel"},
        {{"update", "--dir", "x"}, CliOptions::Mode::Update, "x"},
        {{"verify"}, CliOptions::Mode::Verify, ""},
        {{"--dir", "d", "repair"}, CliOptions::Mode::Repair, "d"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto options = parseCliOptions(c.args, error);
        ASSERT_TRUE(options.has_value()) << error;
        EXPECT_EQ(options->mode, c.mode);
        EXPECT_EQ(options->installDir.string(), c.dir);
    }
}

// A line needs exactly one mode and at most one --dir with a value that is not empty. So --dir
// alone fails for want of a mode, and "update" given twice is refused like two different modes.
// Words match by case.
TEST(CliOptionsTest, RefusesEverythingElse) {
    const Args cases[] = {
        {},
        {"--dir", "x"},
        {"--dir"},
        {"--dir", "", "update"},
        {"--stdio", "update"},
        {"update", "update"},
        {"--dir", "a", "--dir", "b", "update"},
        {"verify", "repair"},
        {"Verify"},
        {"--print-version"},
        {"update", "extra"},
        {"--STDIO"},
    };
    for (const Args& args : cases) {
        std::string error;
        EXPECT_FALSE(parseCliOptions(args, error).has_value()) << ::testing::PrintToString(args);
        // A refusal must give a reason, but its wording is left free here.
        EXPECT_FALSE(error.empty());
    }
}

// These options win over arguments that would be refused alone: "unknown" is no mode, yet with -h
// the answer is Help and no error.
TEST(CliOptionsTest, HelpAndVersionAnswerWhateverElseIsGiven) {
    const struct {
        Args args;
        CliOptions::Mode mode;
    } cases[] = {
        {{"--help"}, CliOptions::Mode::Help},
        {{"-h"}, CliOptions::Mode::Help},
        {{"--dir", "x", "update", "--help"}, CliOptions::Mode::Help},
        {{"unknown", "-h"}, CliOptions::Mode::Help},
        {{"--version"}, CliOptions::Mode::Version},
        {{"verify", "--version"}, CliOptions::Mode::Version},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto options = parseCliOptions(c.args, error);
        ASSERT_TRUE(options.has_value()) << ::testing::PrintToString(c.args) << ": " << error;
        EXPECT_EQ(options->mode, c.mode) << ::testing::PrintToString(c.args);
    }
}

// The desktop launcher takes --dir as patcher-cli does and ignores every other
// argument, as it always has (the system and the self-update may add some).
TEST(LauncherDirTest, TakesTheFolderOfDirAndIgnoresTheRest) {
    // "--dir=x" and "--DIR" count as other arguments: they are ignored, so the folder stays empty
    // and no error is set. "update", a mode for patcher-cli, means nothing here.
    const struct {
        Args args;
        std::string dir;
    } cases[] = {
        {{}, ""},
        {{"--dir", "/tmp/a b"}, "/tmp/a b"},
        {{"-psn_0_1", "--dir", "rel", "update"}, "rel"},
        {{"--DIR", "x"}, ""},
        {{"--dir=x"}, ""},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto dir = parseLauncherDir(c.args, error);
        ASSERT_TRUE(dir.has_value()) << ::testing::PrintToString(c.args) << ": " << error;
        EXPECT_EQ(dir->string(), c.dir);
        EXPECT_TRUE(error.empty());
    }
    // The tolerance ends at --dir itself: without a value, with an empty one, or given twice, it
    // is refused, and here the exact message counts.
    const struct {
        Args args;
        std::string error;
    } refused[] = {
        {{"--dir"}, "--dir attend un dossier"},
        {{"--dir", ""}, "--dir attend un dossier"},
        {{"--dir", "a", "--dir", "b"}, "--dir donne deux fois"},
    };
    for (const auto& c : refused) {
        std::string error;
        EXPECT_FALSE(parseLauncherDir(c.args, error).has_value()) << ::testing::PrintToString(c.args);
        EXPECT_EQ(error, c.error);
    }
}

// Paths compare part by part, so "folder/." differs from "folder" until it is normalized; all
// three spellings must come back as the same path.
TEST(LauncherDirTest, OnlyAnExistingFolderIsTaken) {
    const TestInstallDir install;
    writeFile(install.dir() / "file.txt", "x");
    std::string error;
    for (const std::filesystem::path& spelling : {install.dir(), install.dir() / ".", install.dir() / ""})
        EXPECT_EQ(existingInstallDir(spelling, error), install.dir()) << spelling;
    EXPECT_TRUE(error.empty());
    // An existing file is refused like a missing path. The empty path returned is the sign of
    // refusal, and the message names the path as it was given.
    for (const std::filesystem::path& given : {install.dir() / "missing", install.dir() / "file.txt"}) {
        std::string refusal;
        EXPECT_TRUE(existingInstallDir(given, refusal).empty());
        EXPECT_EQ(refusal, "pas un dossier: " + wideToUtf8(pathToWide(given)));
    }
}

TEST(CliOptionsTest, UsageNamesTheDefaultFolderAndIsPlainAscii) {
    const std::string usage = cliUsage("/opt/Korvale Online");
    // The folder must stand on a line of its own, indented, right after the words that announce
    // it.
    EXPECT_NE(usage.find("par defaut celui de patcher-cli:\n                  /opt/Korvale Online\n"),
              std::string::npos)
        << usage;
    for (const char* word : {"update", "verify", "repair", "--stdio", "--dir", "--help", "-h", "--version"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    // The loop needs unsigned char: where plain char is signed, a byte such as 0xC3 would read as
    // -61 and pass as less than 0x80.
    for (unsigned char c : usage) EXPECT_LT(c, 0x80) << "the launcher writes French without accents";
}

}  // namespace
