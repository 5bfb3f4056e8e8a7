// Patcher.exe on a machine without the WebView2 runtime (Wine has none): the
// program starts, finds and calls the real loader beside it, tells the player
// in a message box what is missing, does not crash, and its window still
// closes on request. The test finds the box, reads it and answers it.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/text.h"
#include "e2e/cli_process_win32.h"
#include "support/temp_dir.h"

namespace {

constexpr wchar_t kTitle[] = L"KorvaleMMO Patcher v26";

struct Windows {
    HWND main = nullptr;  // the launcher's own window
    HWND box = nullptr;   // a dialog of the process with the launcher's title
};

Windows windowsOf(DWORD process) {
    struct Search {
        DWORD process;
        Windows found;
    } search{process, {}};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* s = reinterpret_cast<Search*>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != s->process || !IsWindowVisible(window)) return TRUE;
            wchar_t className[64] = {};
            wchar_t title[64] = {};
            GetClassNameW(window, className, 64);
            GetWindowTextW(window, title, 64);
            if (std::wstring(className) == L"KorvaleMMOPatcherWnd") s->found.main = window;
            if (std::wstring(className) == L"#32770" && std::wstring(title) == kTitle) s->found.box = window;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Polls until `done` holds for the process's windows, within the limit.
template <class Done>
Windows waitFor(DWORD process, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    Windows found = windowsOf(process);
    while (!done(found) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        found = windowsOf(process);
    }
    return found;
}

// The texts of the box's static controls, joined.
std::string boxText(HWND box) {
    std::wstring text;
    EnumChildWindows(
        box,
        [](HWND child, LPARAM parameter) -> BOOL {
            wchar_t className[32] = {};
            GetClassNameW(child, className, 32);
            if (_wcsicmp(className, L"Static") != 0) return TRUE;
            wchar_t part[2048] = {};
            GetWindowTextW(child, part, 2048);
            *reinterpret_cast<std::wstring*>(parameter) += part;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&text));
    return wideToUtf8(std::u16string(text.begin(), text.end()));
}

class LauncherWithoutRuntimeTest : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        const std::filesystem::path bin(PATCHER_BIN_DIR);
        std::filesystem::copy_file(bin / "Patcher.exe", install_ / "Patcher.exe");
        if (GetParam()) std::filesystem::copy_file(bin / "WebView2Loader.dll", install_ / "WebView2Loader.dll");
        // Loopback only, should anything ever reach the network.
        writeFile(install_ / "patcher.ini", "BaseUrl=http://127.0.0.1:9\r\nConnections=1\r\n");
    }
    TempDir install_;
};

TEST_P(LauncherWithoutRuntimeTest, TellsThePlayerWhatIsMissingAndStillCloses) {
    const bool withLoader = GetParam();
    CliProcess process((install_ / "Patcher.exe").string(), {});
    const DWORD id = process.processId();

    const Windows shown = waitFor(id, [](const Windows& w) { return w.main && w.box; });
    ASSERT_NE(shown.main, nullptr) << "Patcher.exe showed no main window";
    ASSERT_NE(shown.box, nullptr) << "no message box about the missing runtime";
    EXPECT_EQ(GetWindow(shown.box, GW_OWNER), shown.main) << "the box belongs to the launcher's window";

    const std::string text = boxText(shown.box);
    EXPECT_NE(text.find("runtime Microsoft Edge WebView2"), std::string::npos) << text;
    EXPECT_NE(text.find("https://developer.microsoft.com/microsoft-edge/webview2/"), std::string::npos) << text;
    if (withLoader) {
        // Found and called: the chain stopped at the environment, not at the loader.
        EXPECT_EQ(text.find("WebView2Loader.dll"), std::string::npos) << text;
        EXPECT_NE(text.find("l'environnement WebView2 n'a pas pu etre cree"), std::string::npos) << text;
    } else {
        EXPECT_NE(text.find("WebView2Loader.dll est absent"), std::string::npos) << text;
    }

    // The player answers the box; the window stays, and closes on request.
    PostMessageW(shown.box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    const Windows answered = waitFor(id, [](const Windows& w) { return !w.box; });
    EXPECT_EQ(answered.box, nullptr) << "the box did not close";
    ASSERT_NE(answered.main, nullptr) << "the window went away with the box";
    PostMessageW(answered.main, WM_CLOSE, 0, 0);
    EXPECT_EQ(process.wait(), 0) << "Patcher.exe did not end cleanly on WM_CLOSE";
}

INSTANTIATE_TEST_SUITE_P(Loader, LauncherWithoutRuntimeTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& run) {
                             return run.param ? std::string("LoaderBesideTheProgram") : std::string("NoLoader");
                         });

}  // namespace
