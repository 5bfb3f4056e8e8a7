/*
 * Follows patcher.ini from raw text to the options of a download session. applyConfigText changes
 * a configuration in place and returns the lines it refused, which debugLogLine turns into log
 * lines and ignoredLinesNotice into one sentence for the player. The tables start from a default
 * address and 4 connections, so a row that expects those values shows that its text changed
 * nothing. The last tests use loadConfiguration on a real folder, where the file may be missing,
 * present or impossible to create.
 */
#include "app/patcher_config.h"
#include "net/http_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One row: a text and the configuration expected after it. `name` becomes the end of the test's
// name, so it must be unique and hold only letters, digits or underscores.
struct ConfigCase {
    const char* name;
    const char* text;
    const char* baseUrl;
    int connections;
};

constexpr const char* kDefaultUrl = "https://default.example";

class ConfigTextTest : public testing::TestWithParam<ConfigCase> {};

TEST_P(ConfigTextTest, AppliesLines) {
    const ConfigCase& c = GetParam();
    PatcherConfig config{kDefaultUrl, 4};
    applyConfigText(c.text, config);
    EXPECT_EQ(config.baseUrl, c.baseUrl);
    EXPECT_EQ(config.connections, c.connections);
}

// Connections is accepted from 1 to 8, and a refused value leaves the one before it: 6 then 9
// stays 6, not the default 4. The number is read leniently, so "6x" gives 6. A byte order mark is
// skipped at the very start only; later it becomes part of the key, which is then unknown. The
// mark is a literal of its own because a hex escape takes every hex digit after it and would
// swallow the "Ba" of BaseUrl.
const ConfigCase kConfigCases[] = {
    {"Empty", "", kDefaultUrl, 4},
    {"BothKeys", "BaseUrl=http://a.test:81\nConnections=8\n", "http://a.test:81", 8},
    {"CrLfSameAsLf", "BaseUrl=http://a.test\r\nConnections=2\r\n", "http://a.test", 2},
    {"LastLineNeedsNoNewline", "Connections=3", kDefaultUrl, 3},
    {"TooMany", "Connections=9\n", kDefaultUrl, 4},
    {"Zero", "Connections=0\n", kDefaultUrl, 4},
    {"Negative", "Connections=-3\n", kDefaultUrl, 4},
    {"NotANumber", "Connections=abc\n", kDefaultUrl, 4},
    {"RejectedKeepsEarlierAcceptedValue", "Connections=6\nConnections=9\n", kDefaultUrl, 6},
    {"LeadingSpaceSkippedByConversion", "Connections= 6\n", kDefaultUrl, 6},
    {"TrailingLetterStopsConversion", "Connections=6x\n", kDefaultUrl, 6},
    {"PlusSign", "Connections=+2\n", kDefaultUrl, 2},
    {"HugeNumberIgnored", "Connections=99999999999999999999\n", kDefaultUrl, 4},
    {"EmptyBaseUrlKeepsDefault", "BaseUrl=\n", kDefaultUrl, 4},
    {"SpacesOnlyBaseUrlKeepsDefault", "BaseUrl=   \r\n", kDefaultUrl, 4},
    {"SpacesAroundValueTrimmed", "BaseUrl= \thttp://a.test \t\n", "http://a.test", 4},
    {"TrailingSpacesAndCrTrimmed", "BaseUrl=http://a.test  \r \r\n", "http://a.test", 4},
    {"EqualsSignInValue", "BaseUrl=http://a.test/?x=1\n", "http://a.test/?x=1", 4},
    {"KeysInAnyCase", "baseurl=http://a.test\nCONNECTIONS=2\n", "http://a.test", 2},
    {"SpacesAroundEquals", "BaseUrl = http://a.test\r\n\tConnections\t=\t3\r\n", "http://a.test", 3},
    {"NotepadByteOrderMark",
     "\xEF\xBB\xBF"
     "BaseUrl=http://a.test\r\nConnections=5\r\n",
     "http://a.test", 5},
    {"ByteOrderMarkOnlyAtTheStart",
     "Connections=5\n\xEF\xBB\xBF"
     "BaseUrl=http://a.test\n",
     kDefaultUrl, 5},
    {"KeyWithInnerSpaceIgnored", "Base Url=http://a.test\n", kDefaultUrl, 4},
    {"SecondBaseUrlWins", "BaseUrl=http://one.test\nBaseUrl=http://two.test\n", "http://two.test", 4},
    {"SectionsAndCommentsIgnored", "[Patcher]\n; Connections=2\n# x\nConnections=7\n", kDefaultUrl, 7},
    {"LineWithoutEqualsIgnored", "BaseUrl\nConnections\n", kDefaultUrl, 4},
};

// Names each test after its row, so a failure shows "CrLfSameAsLf" rather than an index.
INSTANTIATE_TEST_SUITE_P(Lines, ConfigTextTest, testing::ValuesIn(kConfigCases),
                         [](const testing::TestParamInfo<ConfigCase>& p) { return p.param.name; });

// One row for the download cap: the text, the cap expected after it, and whether its line is
// refused.
struct RateCase {
    const char* name;
    const char* text;
    int maxDownloadKBps;
    // Needed beside the cap because 0 is ambiguous: "MaxDownloadKBps=0" is accepted and
    // "MaxDownloadKBps=-5" is refused, yet both leave 0.
    bool logged;
};

class DownloadCapTest : public testing::TestWithParam<RateCase> {};

TEST_P(DownloadCapTest, ReadsTheCapOrLogsTheLine) {
    const RateCase& c = GetParam();
    PatcherConfig config{kDefaultUrl, 4};
    const std::vector<IgnoredConfigLine> ignored = applyConfigText(c.text, config);
    EXPECT_EQ(config.maxDownloadKBps, c.maxDownloadKBps);
    // A line about the cap must not touch the other settings, whether it is accepted or refused.
    EXPECT_EQ(config.connections, 4);
    EXPECT_EQ(ignored.size(), c.logged ? 1u : 0u);
}

// Stricter than Connections: the whole value must be a number, so "512k" is refused where "6x"
// passed as 6. A refused line keeps the earlier cap (300 then "x" stays 300), while an accepted 0
// replaces it and lifts the cap.
const RateCase kRateCases[] = {
    {"Absent", "BaseUrl=http://a.test\n", 0, false},
    {"Plain", "MaxDownloadKBps=512\n", 512, false},
    {"ZeroMeansNone", "MaxDownloadKBps=0\n", 0, false},
    {"NotepadStyle",
     "\xEF\xBB\xBF"
     "maxdownloadkbps = 2048\r\n",
     2048, false},
    {"Negative", "MaxDownloadKBps=-5\n", 0, true},
    {"Letters", "MaxDownloadKBps=fast\n", 0, true},
    {"UnitSuffix", "MaxDownloadKBps=512k\n", 0, true},
    {"Fraction", "MaxDownloadKBps=1.5\n", 0, true},
    {"Empty", "MaxDownloadKBps=\n", 0, true},
    {"Huge", "MaxDownloadKBps=99999999999999999999\n", 0, true},
    {"RejectedKeepsEarlierValue", "MaxDownloadKBps=300\nMaxDownloadKBps=x\n", 300, true},
    {"LastOneWins", "MaxDownloadKBps=300\nMaxDownloadKBps=0\n", 0, false},
};

INSTANTIATE_TEST_SUITE_P(Lines, DownloadCapTest, testing::ValuesIn(kRateCases),
                         [](const testing::TestParamInfo<RateCase>& p) { return p.param.name; });

// Comparing whole lists of text checks order, count, line numbers and reasons at once, and a
// failure prints the lines themselves.
std::vector<std::string> logLines(const std::vector<IgnoredConfigLine>& ignored) {
    std::vector<std::string> lines;
    for (const IgnoredConfigLine& line : ignored) lines.push_back(debugLogLine(line));
    return lines;
}

TEST(ConfigTextIgnoredLines, EachIgnoredLineIsReportedWithItsNumberAndReason) {
    PatcherConfig config{kDefaultUrl, 4};
    const std::vector<IgnoredConfigLine> ignored = applyConfigText(
        "\xEF\xBB\xBF[Patcher]\r\n"
        "; a comment\r\n"
        "# another\r\n"
        "   \r\n"
        "\r\n"
        "BaseUrl=http://a.test\r\n"
        "Conections=4\r\n"
        "Connections=12\r\n"
        "BaseUrl=  \r\n"
        "Langue\xC3\xA9=fr\x01\r\n"
        "MaxDownloadKBps=1 Mo\r\n"
        "Mid\rLine\r\n",
        config);
    EXPECT_EQ(config.baseUrl, "http://a.test");
    EXPECT_EQ(logLines(ignored), (std::vector<std::string>{
                                     // The line ending of a CRLF file is not part of the line; a CR inside it is.
                                     "patcher.ini ligne 1 ignoree (pas de signe =): [Patcher]",
                                     "patcher.ini ligne 7 ignoree (cle inconnue): Conections=4",
                                     "patcher.ini ligne 8 ignoree (Connections va de 1 a 8): Connections=12",
                                     "patcher.ini ligne 9 ignoree (valeur vide): BaseUrl=  ",
                                     "patcher.ini ligne 10 ignoree (cle inconnue): Langue\\xc3\\xa9=fr\\x01",
                                     "patcher.ini ligne 11 ignoree (MaxDownloadKBps attend un nombre de Ko/s): "
                                     "MaxDownloadKBps=1 Mo",
                                     "patcher.ini ligne 12 ignoree (pas de signe =): Mid\\x0dLine",
                                 }));
}

TEST(ConfigTextIgnoredLines, AHugeLineIsCutInTheLog) {
    PatcherConfig config{kDefaultUrl, 4};
    const std::vector<IgnoredConfigLine> ignored = applyConfigText(std::string(100000, 'x'), config);
    // An assertion, because the next check reads element 0.
    ASSERT_EQ(ignored.size(), 1u);
    // Of the 100000 characters the log keeps the first 200 and marks the cut with three dots.
    EXPECT_EQ(debugLogLine(ignored[0]),
              "patcher.ini ligne 1 ignoree (pas de signe =): " + std::string(200, 'x') + "...");
}

TEST(ConfigTextIgnoredLines, AcceptedLinesReportNothing) {
    PatcherConfig config{kDefaultUrl, 4};
    EXPECT_TRUE(applyConfigText("BaseUrl=http://a.test\r\nConnections=8\r\n", config).empty());
}

// The player sees the first ignored line, enough to mend it, and the count of
// the others the log holds; a file that is fine says nothing.
TEST(ConfigTextIgnoredLines, TheStartNoticeNamesTheFirstLineAndCountsTheRest) {
    struct Case {
        const char* text;
        std::string notice;
    };
    // The count leaves out the line already named: two refused lines give "1 autre ligne ignoree",
    // three give the plural "2 autres lignes ignorees". Comments and blank lines do not count, so
    // a file of nothing else gives an empty notice.
    const std::vector<Case> cases = {
        {"BaseUrl=http://a.test\r\nConnections=8\r\n", ""},
        {"", ""},
        {"; Connections=99\r\n\r\n", ""},
        {"BaseUrl=http://a.test\r\nConnections=99\r\n", "patcher.ini : ligne 2 ignoree (Connections va de 1 a 8)."},
        {"Connections=0\nMaxDownloadKBps=fast\n",
         "patcher.ini : ligne 1 ignoree (Connections va de 1 a 8) ; 1 autre ligne ignoree, voir patcher_debug.txt."},
        {"[Patcher]\nConnections=99\nLangue=fr\n",
         "patcher.ini : ligne 1 ignoree (pas de signe =) ; 2 autres lignes ignorees, voir patcher_debug.txt."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh configuration for each text, so that no case inherits the values of the one
        // before.
        PatcherConfig config{kDefaultUrl, 4};
        EXPECT_EQ(ignoredLinesNotice(applyConfigText(c.text, config)), c.notice);
    }
}

// Binary mode keeps "\r\n" visible on Windows, where text mode would turn it into "\n" and hide
// which line ending was written. A file that cannot be opened gives an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class LoadConfigurationTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("patcher-config-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // loadConfiguration takes the folder from the context, so this must be set before a test
        // calls it.
        context_.installDir = dir_;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path ini() const { return dir_ / "patcher.ini"; }
    std::filesystem::path dir_;
    PatcherContext context_;  // the start-up defaults
};

TEST_F(LoadConfigurationTest, MissingFileIsCreatedWithDefaults) {
    loadConfiguration(context_);
    // A created file ends its lines with CRLF on every platform and holds the two settings below,
    // but no download cap.
    EXPECT_EQ(readFile(ini()), "BaseUrl=https://korvale.example\r\nConnections=4\r\n");
    EXPECT_EQ(context_.baseUrl, "https://korvale.example");
    EXPECT_EQ(context_.connections, 4);
}

TEST_F(LoadConfigurationTest, ExistingFileIsHonouredAndNeverModified) {
    // Two of the three lines are refused: 99 is out of range and "unknown" is no key. The bare
    // line feeds and the missing last newline would show any rewriting of the file.
    const std::string text = "Connections=99\nBaseUrl=http://127.0.0.1:8080\nunknown=1";
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the file is loaded.
    std::ofstream(ini(), std::ios::binary) << text;
    EXPECT_EQ(loadConfiguration(context_).size(), 2u);
    EXPECT_EQ(context_.baseUrl, "http://127.0.0.1:8080");
    EXPECT_EQ(context_.connections, 4);
    EXPECT_EQ(context_.maxDownloadKBps, 0);
    EXPECT_EQ(readFile(ini()), text);
}

TEST_F(LoadConfigurationTest, TheDownloadCapReachesTheContextAndItsSessions) {
    std::ofstream(ini(), std::ios::binary) << "BaseUrl=http://127.0.0.1:8080\r\nMaxDownloadKBps=512\r\n";
    EXPECT_TRUE(loadConfiguration(context_).empty());
    EXPECT_EQ(context_.maxDownloadKBps, 512);
    // The setting counts units of 1024 bytes: 512 × 1024 = 524288 bytes per second.
    EXPECT_EQ(sessionOptionsFor(context_).maxBytesPerSecond, 512u * 1024u);
    context_.maxDownloadKBps = 0;
    // 0 must come through as 0, which stands for no cap in the session too.
    EXPECT_EQ(sessionOptionsFor(context_).maxBytesPerSecond, 0u);
}

TEST_F(LoadConfigurationTest, UnwritableDirectoryLeavesDefaults) {
    // The file cannot be created in a folder that does not exist. Loading must neither throw nor
    // create the folder, and the start-up defaults stay.
    context_.installDir = dir_ / "does-not-exist";
    loadConfiguration(context_);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "does-not-exist"));
    EXPECT_EQ(context_.baseUrl, "https://korvale.example");
    EXPECT_EQ(context_.connections, 4);
}

}  // namespace
