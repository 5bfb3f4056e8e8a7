#include "settings/display_info.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

#ifdef _WIN32
// The X display tests have no Windows counterpart: Windows always has a desktop.
constexpr const char* kNoXServer =
    "reads an X server through XRandR; the Windows backend is tested below "
    "(SystemDisplayInfo.WindowsModesHoldTheCurrentModeAndItIsTheScreenSize)";

TEST(SystemDisplayInfo, WithoutADisplayThereAreNoModesAndNoSize) { GTEST_SKIP() << kNoXServer; }
TEST(SystemDisplayInfo, ReadsTheModesAndSizeOfARunningXServer) { GTEST_SKIP() << kNoXServer; }

// This thread sees sizes in physical pixels, as Patcher.exe (per-monitor DPI
// aware) does; the test program is not DPI aware otherwise, and Windows would
// scale the screen metrics at a display scale other than 100 %.
class PhysicalPixels {
public:
    PhysicalPixels() : previous_(SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {}
    ~PhysicalPixels() {
        if (previous_) SetThreadDpiAwarenessContext(previous_);
    }
    PhysicalPixels(const PhysicalPixels&) = delete;
    PhysicalPixels& operator=(const PhysicalPixels&) = delete;

private:
    DPI_AWARENESS_CONTEXT previous_;
};

TEST(SystemDisplayInfo, WindowsModesHoldTheCurrentModeAndItIsTheScreenSize) {
    const PhysicalPixels physical;
    DEVMODEW current{};
    current.dmSize = sizeof current;
    ASSERT_TRUE(EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &current));
    const Resolution currentSize{static_cast<int>(current.dmPelsWidth), static_cast<int>(current.dmPelsHeight)};

    const std::vector<Resolution> modes = systemDisplayInfo().displayModes();
    EXPECT_NE(std::find(modes.begin(), modes.end(), currentSize), modes.end())
        << currentSize.width << "x" << currentSize.height << " among " << modes.size() << " modes";
    EXPECT_EQ(systemDisplayInfo().primaryScreenSize(), currentSize);
}
#else

// DISPLAY set to `value` (or removed) for the life of the object.
class DisplayVariable {
public:
    explicit DisplayVariable(const std::optional<std::string>& value) {
        if (const char* old = std::getenv("DISPLAY")) previous_ = old;
        if (value) {
            ::setenv("DISPLAY", value->c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }
    ~DisplayVariable() {
        if (previous_) {
            ::setenv("DISPLAY", previous_->c_str(), 1);
        } else {
            ::unsetenv("DISPLAY");
        }
    }

private:
    std::optional<std::string> previous_;
};

// A virtual X server with one 1280x1024 screen, stopped with the object. It
// picks a free display number itself and tells it through a pipe.
class VirtualXServer {
public:
    VirtualXServer() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        char program[] = "Xvfb";
        std::string displayFd = std::to_string(fds[1]);
        char a1[] = "-displayfd";
        char a3[] = "-screen";
        char a4[] = "0";
        char a5[] = "1280x1024x24";
        char a6[] = "-nolisten";
        char a7[] = "tcp";
        // Without it the server resets when its last client leaves, and a
        // connection made during the reset is refused.
        char a8[] = "-noreset";
        char* argv[] = {program, a1, displayFd.data(), a3, a4, a5, a6, a7, a8, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int result = posix_spawnp(&pid_, program, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (result != 0) {
            pid_ = -1;
            ::close(fds[0]);
            return;
        }
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        char c = 0;
        while (::poll(&wait, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~VirtualXServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    VirtualXServer(const VirtualXServer&) = delete;
    VirtualXServer& operator=(const VirtualXServer&) = delete;

    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(SystemDisplayInfo, WithoutADisplayThereAreNoModesAndNoSize) {
    for (const std::optional<std::string>& value :
         {std::optional<std::string>(), std::optional<std::string>(":987654")}) {
        DisplayVariable variable(value);
        EXPECT_TRUE(systemDisplayInfo().displayModes().empty());
        EXPECT_EQ(systemDisplayInfo().primaryScreenSize(), Resolution{});
    }
}

TEST(SystemDisplayInfo, ReadsTheModesAndSizeOfARunningXServer) {
    VirtualXServer server;
    if (server.display().empty()) GTEST_SKIP() << "Xvfb is not available";
    DisplayVariable variable(server.display());
    const std::vector<Resolution> modes = systemDisplayInfo().displayModes();
    EXPECT_NE(std::find(modes.begin(), modes.end(), Resolution{1280, 1024}), modes.end());
    EXPECT_EQ(systemDisplayInfo().primaryScreenSize(), (Resolution{1280, 1024}));
}
#endif

}  // namespace
