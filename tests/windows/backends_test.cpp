// The Windows backends against the real platform (run under Wine in CI; where
// Wine and Windows answer differently, the test says so).

#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/startup.h"
#include "core/text.h"
#include "net/debug_log.h"
#include "net/http_session.h"
#include "update/download/locked_file.h"
#include "settings/display_info.h"
#include "update/launch/game_launch.h"

namespace fs = std::filesystem;

namespace {

class ScratchDir : public testing::Test {
protected:
    void SetUp() override {
        static std::atomic<int> counter{0};
        dir_ = fs::temp_directory_path() /
               ("patcher-win-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    void write(const fs::path& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir_;
};

// ---- process values -----------------------------------------------------------

TEST(ExecutablePathWindows, IsThisTestProgramAndItsDirectoryIsTheInstallDir) {
    const fs::path exe = currentExecutablePath();
    EXPECT_EQ(exe.filename(), fs::path(L"test_windows.exe"));
    EXPECT_TRUE(fs::exists(exe));
    EXPECT_EQ(installDirOf(exe), exe.parent_path());
}

// ---- the locked-file probe and move-aside ---------------------------------

TEST_F(ScratchDir, FileHeldOpenWithoutSharingIsInUseUntilClosed) {
    const fs::path target = dir_ / "model.res";
    write(target, "old");
    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(isFileInUse(target));  // sharing violation (32)
    CloseHandle(held);
    EXPECT_FALSE(isFileInUse(target));
}

TEST_F(ScratchDir, FileOpenForSharedReadingAndDeletingIsMovedAsideToDotOld) {
    const fs::path target = dir_ / "Patcher.dll";
    write(target, "old");
    write(dir_ / "Patcher.dll.old", "stale");
    // As a loaded module is held: others may read and rename, not write.
    HANDLE held = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(isFileInUse(target));
    EXPECT_TRUE(moveAsideIfLocked(target));
    CloseHandle(held);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(read(dir_ / "Patcher.dll.old"), "old");
}

TEST_F(ScratchDir, MissingAndFreeFilesAreNotInUse) {
    EXPECT_FALSE(isFileInUse(dir_ / "missing.bin"));
    write(dir_ / "free.bin", "x");
    EXPECT_FALSE(isFileInUse(dir_ / "free.bin"));
    EXPECT_TRUE(moveAsideIfLocked(dir_ / "free.bin"));
    EXPECT_TRUE(fs::exists(dir_ / "free.bin"));
}

// ---- game launch ----------------------------------------------------------------

TEST_F(ScratchDir, LaunchReportsAMissingClientAndANonExecutableOne) {
    EXPECT_EQ(startClientProcess(dir_ / "Korvale.exe", dir_, kLaunchKeyword), ClientStart::Failed);
    // Not an image at all: Windows answers ERROR_BAD_EXE_FORMAT (193), which is
    // also its answer to a 64-bit image on a 32-bit system.
    write(dir_ / "Korvale.exe", std::string(4096, 'x'));
    EXPECT_EQ(startClientProcess(dir_ / "Korvale.exe", dir_, kLaunchKeyword), ClientStart::WrongExecutableFormat);
}

TEST_F(ScratchDir, LaunchStartsTheClientInTheInstallDirWithItsQuotedPathAndKeyword) {
    // The client is a copy of this test program (it only lists its tests and
    // ends); its start from a directory with a space proves the quoting.
    const fs::path spaced = dir_ / "Korvale Online";
    fs::create_directories(spaced);
    fs::copy_file(currentExecutablePath(), spaced / "Korvale.exe");
    EXPECT_EQ(startClientProcess(spaced / "Korvale.exe", spaced, "--gtest_list_tests"), ClientStart::Started);
}

TEST_F(ScratchDir, ClientCommandLineCarriesANameOutsideTheCodePage) {
    // An install folder in Cyrillic: no Western code page carries it, so the
    // command line comes from the wide path, never through the narrow form.
    const fs::path folder = dir_ / L"\u041A\u043E\u0440\u0432\u0430\u043B\u0435";
    const std::wstring expected = L"\"" + (folder / L"Korvale.exe").native() + L"\" korvale";
    EXPECT_EQ(clientCommandLine(folder), WideString(expected.begin(), expected.end()));
}

// ---- display information ------------------------------------------------------

TEST(DisplayInfoWindows, ModesAndScreenSizeArePlausible) {
    const DisplayInfo& display = systemDisplayInfo();
    const Resolution screen = display.primaryScreenSize();
    const auto modes = display.displayModes();
    // Without a display the answers may be empty, but never nonsense.
    EXPECT_GE(screen.width, 0);
    EXPECT_GE(screen.height, 0);
    for (const Resolution& mode : modes) {
        EXPECT_GT(mode.width, 0);
        EXPECT_GT(mode.height, 0);
    }
}

// ---- WinHTTP ------------------------------------------------------------------

// A port on 127.0.0.1 where nothing listens: bound, then released.
std::uint16_t unusedPort() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(s);
    return ntohs(address.sin_port);
}

TEST_F(ScratchDir, UnreachableServerFailsAtSendRequestWithTheCannotConnectCode) {
    HttpSessionOptions options;
    options.debugLogPath = dir_ / "patcher_debug.txt";
    HttpSession session(options);
    ASSERT_EQ(session.connect("http://127.0.0.1:" + std::to_string(unusedPort())), ConnectFailure::None);
    std::string body = "untouched";
    EXPECT_FALSE(session.getText("/patch/version 1.json", body));
    EXPECT_EQ(body, "untouched");
    session.close();
    const std::string log = read(dir_ / "patcher_debug.txt");
    // ERROR_WINHTTP_CANNOT_CONNECT (12029) on Windows and Wine alike; the path is
    // logged as given, with its space.
    EXPECT_EQ(log, "SendRequest /patch/version 1.json err=12029\r\n");
}

TEST(HttpSessionWindows, BadBaseUrlsAreRefusedBeforeAnyHandleIsOpened) {
    for (const char* url : {"127.0.0.1:80", "ftp://127.0.0.1/", ""}) {
        HttpSession session;
        EXPECT_EQ(session.connect(url), ConnectFailure::InvalidUrl) << url;
    }
}

}  // namespace
