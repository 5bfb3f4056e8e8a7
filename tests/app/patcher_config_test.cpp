#include "app/patcher_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>


namespace {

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
    {"LeadingSpaceKept", "BaseUrl= http://a.test\n", " http://a.test", 4},
    {"TrailingTabKept", "BaseUrl=http://a.test\t\n", "http://a.test\t", 4},
    {"TrailingSpacesAndCrTrimmed", "BaseUrl=http://a.test  \r \r\n", "http://a.test", 4},
    {"EqualsSignInValue", "BaseUrl=http://a.test/?x=1\n", "http://a.test/?x=1", 4},
    {"KeyInOtherCaseIgnored", "baseurl=http://a.test\nCONNECTIONS=2\n", kDefaultUrl, 4},
    {"SpaceBeforeEqualsIgnored", "BaseUrl =http://a.test\n", kDefaultUrl, 4},
    {"ByteOrderMarkHidesFirstKey", "\xEF\xBB\xBF" "BaseUrl=http://a.test\nConnections=5\n", kDefaultUrl, 5},
    {"SecondBaseUrlWins", "BaseUrl=http://one.test\nBaseUrl=http://two.test\n", "http://two.test", 4},
    {"SectionsAndCommentsIgnored", "[Patcher]\n; Connections=2\n# x\nConnections=7\n", kDefaultUrl, 7},
    {"LineWithoutEqualsIgnored", "BaseUrl\nConnections\n", kDefaultUrl, 4},
};

INSTANTIATE_TEST_SUITE_P(Lines, ConfigTextTest, testing::ValuesIn(kConfigCases),
                         [](const testing::TestParamInfo<ConfigCase>& p) { return p.param.name; });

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
        context_.installDir = dir_;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path ini() const { return dir_ / "patcher.ini"; }
    std::filesystem::path dir_;
    PatcherContext context_;   // the start-up defaults
};

TEST_F(LoadConfigurationTest, MissingFileIsCreatedWithDefaults) {
    loadConfiguration(context_);
    EXPECT_EQ(readFile(ini()), "BaseUrl=https://korvale.example\r\nConnections=4\r\n");
    EXPECT_EQ(context_.baseUrl, "https://korvale.example");
    EXPECT_EQ(context_.connections, 4);
}

TEST_F(LoadConfigurationTest, ExistingFileIsHonouredAndNeverModified) {
    const std::string text = "Connections=99\nBaseUrl=http://127.0.0.1:8080\nunknown=1";
    std::ofstream(ini(), std::ios::binary) << text;
    loadConfiguration(context_);
    EXPECT_EQ(context_.baseUrl, "http://127.0.0.1:8080");
    EXPECT_EQ(context_.connections, 4);
    EXPECT_EQ(readFile(ini()), text);
}

TEST_F(LoadConfigurationTest, UnwritableDirectoryLeavesDefaults) {
    context_.installDir = dir_ / "does-not-exist";
    loadConfiguration(context_);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "does-not-exist"));
    EXPECT_EQ(context_.baseUrl, "https://korvale.example");
    EXPECT_EQ(context_.connections, 4);
}

}  // namespace
