/*
 * Tests the launcher's start-up: first its small functions on plain strings, then the built
 * program as a child process. Each program test runs a copy of the binary in a folder of its own,
 * because patcher.ini is created beside the executable and its presence or absence shows how far
 * the start went. runPatcher has one form per platform, both giving the exit code and standard
 * output. The window test also differs: on Windows a real window is found and closed, elsewhere
 * the program runs without a display.
 */
#include "app/startup.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/e2e/cli_process.h"
#else
#include <sys/wait.h>
#endif

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "ui/window_title.h"

namespace {

// The switch is a case-sensitive substring of the whole line, the program's own path included, so
// a folder called --print-version triggers it as well.
TEST(StartupTest, VersionSwitchIsFoundAnywhereInTheLine) {
    EXPECT_TRUE(asksForVersion("/opt/game/Patcher --print-version"));
    EXPECT_TRUE(asksForVersion("/opt/game/Patcher x--print-versionx"));
    EXPECT_TRUE(asksForVersion("/opt/--print-version/Patcher"));
    EXPECT_FALSE(asksForVersion("/opt/game/Patcher --Print-Version"));
    EXPECT_FALSE(asksForVersion("/opt/game/Patcher --print-versio"));
}

TEST(StartupTest, CommandLineJoinsArgumentsWithSpaces) {
    // Arrays rather than literals, because argv needs pointers to writable characters. The space
    // in the path stays as it is: joining adds no quotes.
    char program[] = "/a b/Patcher";
    char first[] = "--x";
    char second[] = "y";
    char* argv[] = {program, first, second};
    EXPECT_EQ(commandLineText(3, argv), "/a b/Patcher --x y");
}

TEST(StartupTest, InstallDirIsTheExecutablesDirectory) {
    EXPECT_EQ(installDirOf("/opt/korvale/Patcher"), std::filesystem::path("/opt/korvale"));
    // For a program at the root the result is the root itself, not an empty path.
    EXPECT_EQ(installDirOf("/Patcher"), std::filesystem::path("/"));
#ifdef _WIN32
    EXPECT_EQ(installDirOf(L"C:\\Games\\Korvale\\Patcher.exe"), std::filesystem::path(L"C:\\Games\\Korvale"));
    EXPECT_EQ(installDirOf(L"C:\\Patcher.exe"), std::filesystem::path(L"C:\\"));
    EXPECT_EQ(installDirOf(L"\\\\server\\share\\Patcher.exe"), std::filesystem::path(L"\\\\server\\share"));
#endif
}

TEST(StartupTest, WindowTitleCarriesTheBuildNumber) { EXPECT_EQ(windowTitle(), u"KorvaleMMO Patcher v26"); }

struct ProgramRun {
    // Stays -1 until an exit code is known.
    int exitCode;
    std::string out;
};

#ifdef _WIN32
constexpr const char* kProgramName = "Patcher.exe";

// The arguments, split at spaces, each passed as one quoted argument.
ProgramRun runPatcher(const std::filesystem::path& exe, const std::string& args) {
    std::vector<std::string> arguments;
    std::istringstream words(args);
    for (std::string word; words >> word;) arguments.push_back(word);
    CliProcess process(exe.string(), arguments);
    ProgramRun run{-1, {}};
    // Puts back the newline after each line, so that both platforms compare with the same text,
    // such as "26\n".
    for (const std::string& line : process.rest()) run.out += line + "\n";
    run.exitCode = process.wait();
    return run;
}

// The visible main window of process `id` (its class, not a message box the
// launcher may show over it), waited for up to the child-process limit;
// nullptr when none comes.
HWND waitForWindowOf(DWORD id) {
    // EnumWindows hands its callback a single LPARAM, and a lambda passed as a plain function
    // cannot capture. The process id and the result therefore travel in this struct, by pointer.
    struct Search {
        DWORD id;
        HWND found;
    } search{id, nullptr};
    const auto deadline = std::chrono::steady_clock::now() + CliProcess::kLimit;
    while (!search.found && std::chrono::steady_clock::now() < deadline) {
        EnumWindows(
            [](HWND hwnd, LPARAM parameter) -> BOOL {
                auto* s = reinterpret_cast<Search*>(parameter);
                DWORD owner = 0;
                GetWindowThreadProcessId(hwnd, &owner);
                // TRUE goes on to the next window, FALSE further down ends the enumeration. A
                // window that is not visible yet is passed over and looked at again in the next
                // round.
                if (owner != s->id || !IsWindowVisible(hwnd)) return TRUE;
                wchar_t className[64] = {};
                GetClassNameW(hwnd, className, 64);
                if (std::wstring(className) != L"KorvaleMMOPatcherWnd") return TRUE;
                s->found = hwnd;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
        if (!search.found) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return search.found;
}
#else
constexpr const char* kProgramName = "Patcher";

// `prefix` goes before the program, for instance an env call that removes variables. The path is
// in single quotes so that spaces survive, while `args` is left for the shell to split. Error
// output is dropped, so `out` holds standard output alone.
ProgramRun runPatcher(const std::string& prefix, const std::filesystem::path& exe, const std::string& args) {
    const std::string command = prefix + " '" + exe.string() + "' " + args + " 2>/dev/null";
    ProgramRun run{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 256> buffer{};
    std::size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) run.out.append(buffer.data(), n);
    int status = pclose(pipe);
    // pclose gives a wait status, not an exit code: an exit with 3 is decoded to 3, an end by a
    // signal becomes -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
#endif

class PatcherProgramTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("patcher-program-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        exe_ = dir_ / kProgramName;
        // Throws when the program has not been built, so the test fails here rather than on a
        // confusing exit code.
        std::filesystem::copy_file(std::filesystem::path(PATCHER_BIN_DIR) / kProgramName, exe_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
    std::filesystem::path exe_;
};

TEST_F(PatcherProgramTest, PrintVersionAnswersBeforeAnythingElse) {
    for (const char* args : {"--print-version", "other --print-version more", "x--print-version"}) {
        SCOPED_TRACE(args);
#ifdef _WIN32
        ProgramRun run = runPatcher(exe_, args);
#else
        ProgramRun run = runPatcher("", exe_, args);
#endif
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "26\n");
        // Checked after each run: the version must be printed before the configuration is loaded,
        // since loading would create this file.
        EXPECT_FALSE(std::filesystem::exists(dir_ / "patcher.ini"));
    }
}

#ifdef _WIN32
TEST_F(PatcherProgramTest, WithoutTheSwitchTheConfigurationIsLoadedBeforeTheWindow) {
    // Windows always has a desktop: the configuration must exist beside the
    // program once its window shows, and closing the window ends it cleanly.
    CliProcess process(exe_.string(), {"--unknown-argument"});
    const HWND window = waitForWindowOf(process.processId());
    // Must stop here: with a null window, PostMessageW would post the message to the test's own
    // thread.
    ASSERT_NE(window, nullptr) << "Patcher.exe showed no window";
    // Looked at once, without waiting, because the file has to exist before the window shows.
    EXPECT_TRUE(std::filesystem::exists(dir_ / "patcher.ini"));
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(process.wait(), 0);
}
#else
TEST_F(PatcherProgramTest, WithoutTheSwitchTheConfigurationIsLoadedBeforeTheWindow) {
    // No display: the configuration is still created beside the program, and the
    // program ends with an exit code rather than a crash.
    ProgramRun run = runPatcher("env -u DISPLAY -u WAYLAND_DISPLAY", exe_, "--unknown-argument");
    // The exact code is left open. runPatcher gives -1 when the command could not be started or
    // was ended by a signal.
    EXPECT_GE(run.exitCode, 0);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "patcher.ini"));
}
#endif

}  // namespace
