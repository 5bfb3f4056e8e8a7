#include "app/startup.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/process_values.h"

namespace {

TEST(StartupTest, VersionSwitchIsFoundAnywhereInTheLine) {
    EXPECT_TRUE(asksForVersion("/opt/game/Patcher --print-version"));
    EXPECT_TRUE(asksForVersion("/opt/game/Patcher x--print-versionx"));
    EXPECT_TRUE(asksForVersion("/opt/--print-version/Patcher"));
    EXPECT_FALSE(asksForVersion("/opt/game/Patcher --Print-Version"));
    EXPECT_FALSE(asksForVersion("/opt/game/Patcher --print-versio"));
}

TEST(StartupTest, CommandLineJoinsArgumentsWithSpaces) {
    char program[] = "/a b/Patcher";
    char first[] = "--x";
    char second[] = "y";
    char* argv[] = {program, first, second};
    EXPECT_EQ(commandLineText(3, argv), "/a b/Patcher --x y");
}

TEST(StartupTest, InstallDirIsTheExecutablesDirectory) {
    EXPECT_EQ(Process::installDirOf("/opt/korvale/Patcher"), std::filesystem::path("/opt/korvale"));
    EXPECT_EQ(Process::installDirOf("/Patcher"), std::filesystem::path("/"));
}

TEST(StartupTest, WindowTitleCarriesTheBuildNumber) {
    EXPECT_EQ(windowTitle(), u"KorvaleMMO Patcher v26");
}

struct ProgramRun {
    int exitCode;
    std::string out;
};

ProgramRun runPatcher(const std::string& prefix, const std::filesystem::path& exe, const std::string& args) {
    const std::string command = prefix + " '" + exe.string() + "' " + args + " 2>/dev/null";
    ProgramRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 256> buffer{};
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

class PatcherProgramTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("patcher-program-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        exe_ = dir_ / "Patcher";
        std::filesystem::copy_file(std::filesystem::path(PATCHER_BIN_DIR) / "Patcher", exe_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
    std::filesystem::path exe_;
};

TEST_F(PatcherProgramTest, PrintVersionAnswersBeforeAnythingElse) {
    for (const char* args : {"--print-version", "other --print-version more", "x--print-version"}) {
        SCOPED_TRACE(args);
        ProgramRun run = runPatcher("", exe_, args);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "26\n");
        EXPECT_FALSE(std::filesystem::exists(dir_ / "patcher.ini"));
    }
}

TEST_F(PatcherProgramTest, WithoutTheSwitchTheConfigurationIsLoadedBeforeTheWindow) {
    // No display: the configuration is still created beside the program, and the
    // program ends with an exit code rather than a crash.
    ProgramRun run = runPatcher("env -u DISPLAY -u WAYLAND_DISPLAY", exe_, "--unknown-argument");
    EXPECT_GE(run.exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "patcher.ini"));
}

}  // namespace
