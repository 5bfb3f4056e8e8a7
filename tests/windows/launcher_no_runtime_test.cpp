// Patcher.exe on a machine without the WebView2 runtime (Wine has none): the
// fallback view fills the main window, with no message box; the cause goes to
// its line and to patcher_debug.txt. The player updates, plays, tries again
// and quits through it. The tests read and press its controls through the
// Win32 API, as from another program.

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "core/text.h"
#include "e2e/cli_process_win32.h"
#include "support/release_builder.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "ui/fallback_view_win32.h"
#include "ui/main_window_win32.h"
#include "update/launch/launcher_health.h"
#include "update/launch/launcher_health_check.h"

namespace {

namespace fs = std::filesystem;

struct Windows {
    HWND main = nullptr;   // the launcher's own window
    HWND panel = nullptr;  // the fallback view in it
    bool box = false;      // a dialog of the process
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
            GetClassNameW(window, className, 64);
            if (std::wstring(className) == L"KorvaleMMOPatcherWnd") {
                s->found.main = window;
                HWND panel = FindWindowExW(window, nullptr, kFallbackViewClass, nullptr);
                if (panel && IsWindowVisible(panel)) s->found.panel = panel;
            }
            if (std::wstring(className) == L"#32770") s->found.box = true;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Polls until `done` holds, within a generous limit; false after it.
bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A control's text, through the message a window of another process answers.
std::string textOf(HWND panel, FallbackControl id) {
    HWND control = GetDlgItem(panel, id);
    wchar_t text[4096] = {};
    SendMessageW(control, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text));
    return wideToUtf8(std::u16string(text, text + wcslen(text)));
}

bool enabled(HWND panel, FallbackControl id) { return IsWindowEnabled(GetDlgItem(panel, id)) != FALSE; }

// Patcher.exe copied into an install folder whose patcher.ini names `baseUrl`.
class LauncherFixture : public testing::Test {
protected:
    void install(const std::string& baseUrl, bool withLoader = true) {
        const fs::path bin(PATCHER_BIN_DIR);
        fs::copy_file(bin / "Patcher.exe", dir_ / "Patcher.exe");
        if (withLoader) fs::copy_file(bin / "WebView2Loader.dll", dir_ / "WebView2Loader.dll");
        writeFile(dir_ / "patcher.ini", "BaseUrl=" + baseUrl + "\r\nConnections=1\r\n");
    }

    // Starts the launcher and waits for its fallback view.
    Windows start() {
        process_ = std::make_unique<CliProcess>((dir_ / "Patcher.exe").string(), std::vector<std::string>{});
        Windows shown;
        waitUntil([&] { return (shown = windowsOf(process_->processId())).panel != nullptr; });
        return shown;
    }

    TempDir dir_;
    std::unique_ptr<CliProcess> process_;
};

class LauncherWithoutRuntimeTest : public LauncherFixture, public testing::WithParamInterface<bool> {};

TEST_P(LauncherWithoutRuntimeTest, ShowsTheFallbackViewWithTheCauseAndQuits) {
    const bool withLoader = GetParam();
    install("http://127.0.0.1:9", withLoader);  // loopback only, nothing listens
    const Windows shown = start();
    ASSERT_NE(shown.panel, nullptr) << "no fallback view in the main window";
    EXPECT_FALSE(shown.box) << "a message box is shown";
    EXPECT_TRUE(IsWindowVisible(shown.panel));

    const std::string line = textOf(shown.panel, kFallbackRuntimeLine);
    // The log keeps the step and the code; the line says it for the player.
    const std::string log = readFile(dir_ / "patcher_debug.txt");
    if (withLoader) {
        // Found and called: the chain stopped at the environment, not at the loader.
        EXPECT_EQ(line, "Le lanceur complet a besoin du runtime Microsoft Edge WebView2, absent de ce PC.");
        EXPECT_NE(log.find("webview2: environment failed, code 0x80070002"), std::string::npos) << log;
    } else {
        EXPECT_NE(line.find("WebView2Loader.dll manque"), std::string::npos) << line;
        EXPECT_NE(log.find("webview2: loader failed, code 0x8007007E"), std::string::npos) << log;
    }
    EXPECT_EQ(textOf(shown.panel, kFallbackRuntimePage), "Telecharger WebView2");

    // The server cannot be reached: the run ends unplayable.
    ASSERT_TRUE(waitUntil([&] { return enabled(shown.panel, kFallbackRetry); })) << "the run never ended";
    EXPECT_FALSE(enabled(shown.panel, kFallbackPlay));
    EXPECT_EQ(textOf(shown.panel, kFallbackServer), "Serveur : Hors ligne");
    EXPECT_FALSE(windowsOf(process_->processId()).box);

    SendMessageW(GetDlgItem(shown.panel, kFallbackQuit), BM_CLICK, 0, 0);
    EXPECT_EQ(process_->wait(), 0) << "QUITTER did not end Patcher.exe cleanly";
}

INSTANTIATE_TEST_SUITE_P(Loader, LauncherWithoutRuntimeTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& run) {
                             return run.param ? std::string("LoaderBesideTheProgram") : std::string("NoLoader");
                         });

// A release with the stub client as its game, which records how it was started.
ReleaseBuilder stubRelease() {
    fs::path stub = fs::path(PATCHER_TEST_BIN_DIR) / "test_stub_client.exe";
    ReleaseBuilder release;
    release.version(3).add("Korvale.exe", readFile(stub)).addMany(4);
    return release;
}

void serve(TestHttpServer& server, const ReleaseBuilder& release) {
    for (const auto& [path, body] : release.servedFiles()) server.serve(path, TestResponse::text(body));
}

class FallbackViewEndToEndTest : public LauncherFixture {
protected:
    TestHttpServer server_;
};

TEST_F(FallbackViewEndToEndTest, UpdatesThenPlaysWithJouer) {
    serve(server_, stubRelease());
    install(server_.baseUrl());
    const Windows shown = start();
    ASSERT_NE(shown.panel, nullptr);

    ASSERT_TRUE(waitUntil([&] { return enabled(shown.panel, kFallbackPlay); })) << textOf(shown.panel, kFallbackStatus);
    EXPECT_EQ(textOf(shown.panel, kFallbackStatus), "Pret a jouer.");
    EXPECT_EQ(textOf(shown.panel, kFallbackVersions), "Version installee : 3   Derniere version : 3");
    EXPECT_EQ(textOf(shown.panel, kFallbackServer), "Serveur : En ligne");
    EXPECT_EQ(SendMessageW(GetDlgItem(shown.panel, kFallbackProgressBar), PBM_GETPOS, 0, 0), 100);
    const std::string progress = textOf(shown.panel, kFallbackProgressText);
    EXPECT_TRUE(progress.starts_with("100%")) << progress;
    EXPECT_NE(progress.find(" / 5 fichiers"), std::string::npos) << progress;
    EXPECT_FALSE(enabled(shown.panel, kFallbackRetry));
    EXPECT_TRUE(enabled(shown.panel, kFallbackVerify));
    EXPECT_TRUE(fs::exists(dir_ / "Data/file0.res"));

    SendMessageW(GetDlgItem(shown.panel, kFallbackPlay), BM_CLICK, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return fs::exists(dir_ / "started.txt"); })) << "the client was not started";
    EXPECT_EQ(readFile(dir_ / "started.txt"), "1\nkorvale\n" + dir_.path().string() + "\n");
    EXPECT_EQ(process_->wait(), 0) << "the launcher did not end after JOUER";
}

TEST_F(FallbackViewEndToEndTest, ServerErrorThenReessayerThenReady) {
    server_.serve("/patch/version.json", TestResponse::text("busy", 503));
    install(server_.baseUrl());
    const Windows shown = start();
    ASSERT_NE(shown.panel, nullptr);

    ASSERT_TRUE(waitUntil([&] { return enabled(shown.panel, kFallbackRetry); }))
        << textOf(shown.panel, kFallbackStatus);
    EXPECT_FALSE(enabled(shown.panel, kFallbackPlay));
    EXPECT_FALSE(textOf(shown.panel, kFallbackStatus).empty());

    serve(server_, stubRelease());
    SendMessageW(GetDlgItem(shown.panel, kFallbackRetry), BM_CLICK, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return enabled(shown.panel, kFallbackPlay); })) << textOf(shown.panel, kFallbackStatus);
    EXPECT_EQ(textOf(shown.panel, kFallbackStatus), "Pret a jouer.");
    EXPECT_FALSE(enabled(shown.panel, kFallbackRetry));

    SendMessageW(GetDlgItem(shown.panel, kFallbackQuit), BM_CLICK, 0, 0);
    EXPECT_EQ(process_->wait(), 0);
}

// VERIFIER finds what was damaged since, REPARER puts it back.
TEST_F(FallbackViewEndToEndTest, VerifierNamesTheDamagedFileAndReparerMendsIt) {
    const ReleaseBuilder release = stubRelease();
    serve(server_, release);
    install(server_.baseUrl());
    const Windows shown = start();
    ASSERT_NE(shown.panel, nullptr);
    ASSERT_TRUE(waitUntil([&] { return enabled(shown.panel, kFallbackVerify); }));

    writeFile(dir_ / "Data/file1.res", "damaged");
    SendMessageW(GetDlgItem(shown.panel, kFallbackVerify), BM_CLICK, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return textOf(shown.panel, kFallbackCheck).find("abime") != std::string::npos; }))
        << textOf(shown.panel, kFallbackCheck);
    EXPECT_EQ(textOf(shown.panel, kFallbackCheck), "4 correct(s), 0 manquant(s), 1 abime(s) sur 5 (" +
                                                       std::string("0.0 Mo") +
                                                       "). REPARER les remet en place.\r\nabime  Data/file1.res");

    ASSERT_TRUE(waitUntil([&] { return enabled(shown.panel, kFallbackRepair); }));
    SendMessageW(GetDlgItem(shown.panel, kFallbackRepair), BM_CLICK, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return readFile(dir_ / "Data/file1.res") != "damaged"; }));
    ASSERT_TRUE(waitUntil([&] { return enabled(shown.panel, kFallbackPlay); })) << textOf(shown.panel, kFallbackStatus);
    const ReleaseFile& mended = release.files()[2];
    ASSERT_EQ(mended.path, "Data/file1.res");
    EXPECT_EQ(readFile(dir_ / "Data/file1.res"), mended.content);

    SendMessageW(GetDlgItem(shown.panel, kFallbackQuit), BM_CLICK, 0, 0);
    EXPECT_EQ(process_->wait(), 0);
}

// The launcher's main window on `installDir`, found as a second launcher finds it.
HWND launcherWindowOn(const fs::path& installDir) {
    struct Search {
        HANDLE tag;
        HWND found = nullptr;
    } search{reinterpret_cast<HANDLE>(mainWindowFolderTag(installDir))};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* s = reinterpret_cast<Search*>(parameter);
            wchar_t className[64] = {};
            GetClassNameW(window, className, 64);
            if (std::wstring(className) == L"KorvaleMMOPatcherWnd" &&
                GetPropW(window, kMainWindowFolderProperty) == s->tag)
                s->found = window;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Swapped in by a self-update, the real Patcher.exe passes its start check:
// without the runtime its fallback view runs the first update, where it
// reports. It runs on, and is closed through its window.
TEST_F(FallbackViewEndToEndTest, ASwappedInLauncherPassesItsStartCheck) {
    serve(server_, stubRelease());
    install(server_.baseUrl());
    writeFile(dir_ / "Patcher.old.exe", "the old build");
    EXPECT_EQ(checkNewLauncher(dir_ / "Patcher.exe", dir_.path(), {}, std::chrono::seconds(90)),
              HealthVerdict::Healthy);
    EXPECT_EQ(readFile(dir_ / "Patcher.exe"), readFile(fs::path(PATCHER_BIN_DIR) / "Patcher.exe"));
    EXPECT_FALSE(fs::exists(dir_ / "patcher_health.txt"));
    EXPECT_EQ(refusedLauncherDigest(dir_.path()), std::nullopt);

    HWND main = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (main = launcherWindowOn(dir_.path())) != nullptr; }));
    PostMessageW(main, WM_CLOSE, 0, 0);
    // Its executable can go once the process has ended.
    EXPECT_TRUE(waitUntil([&] {
        std::error_code ec;
        return fs::remove(dir_ / "Patcher.exe", ec) && !ec;
    }));
}

}  // namespace
