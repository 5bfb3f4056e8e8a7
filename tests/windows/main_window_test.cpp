// The Windows main window and its event channel, on a real (Wine) desktop.

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "app/instance_signal.h"
#include "core/text.h"
#include "core/ui_channel.h"
#include "ui/main_window_win32.h"
#include "ui/page_messages.h"
#include "ui/window_channel_win32.h"

namespace {

// Runs a real main window on the test thread and compares its geometry, its hit-test answers and
// the JSON it sends to its page with fixed values. The fixture builds a new window for each of its
// tests, and the page sink keeps the messages in arrival order. Sent messages are handled at once
// by the window procedure, while posted ones, channel events among them, take effect when pump()
// dispatches the queue, so a test posts, pumps and then reads the record. Three tests need no
// window: they check the activation rule and the ownership of the event that travels in a message
// parameter.
class RecordingPage final : public PageSink {
public:
    void SendToPage(const PageMessage& message) override { sent.push_back(wideToUtf8(pageJson(message))); }
    std::vector<std::string> sent;
};

class MainWindowTest : public testing::Test {
protected:
    // Creating and showing the window may already tell the page something. Those messages are
    // pumped and cleared here, so a test can compare the whole of page_.sent, or index it from 0,
    // with what it caused itself. A failed assertion here keeps the test body from running on a
    // null handle.
    void SetUp() override {
        window_ = std::make_unique<Win32MainWindow>(GetModuleHandleW(nullptr), page_, context_);
        hwnd_ = window_->create(SW_SHOWNORMAL);
        ASSERT_NE(hwnd_, nullptr);
        pump();
        page_.sent.clear();
    }

    // Dispatches whatever is queued for this thread.
    void pump() {
        MSG message;
        // The null window filter takes messages for whichever window of this thread they are
        // meant. PeekMessageW returns false on an empty queue instead of blocking, so the loop
        // ends once the thread has caught up.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    RECT windowRect() const {
        RECT rect{};
        GetWindowRect(hwnd_, &rect);
        return rect;
    }

    LRESULT hitTest(int x, int y) const {
        // The message carries two signed 16-bit screen coordinates in one LPARAM. Casting through
        // SHORT and WORD keeps the low 16 bits: x = -1098 travels as 0xFBB6, and the receiver has
        // to sign-extend it to get -1098 back.
        const LPARAM point = static_cast<LPARAM>(
            MAKELONG(static_cast<WORD>(static_cast<SHORT>(x)), static_cast<WORD>(static_cast<SHORT>(y))));
        return SendMessageW(hwnd_, WM_NCHITTEST, 0, point);
    }

    RecordingPage page_;
    PatcherContext context_;
    // Declared after page_ and context_, so it is destroyed before the two objects it was built
    // with.
    std::unique_ptr<Win32MainWindow> window_;
    HWND hwnd_ = nullptr;
};

TEST(ActivationTakesFocus, OnlyAnActivationOfAWindowThatIsNotMinimised) {
    const struct {
        const char* name;
        // The low word is the activation state, the high word is nonzero while the window is
        // minimised. Both count: WA_ACTIVE with a high word of 1 must not take the focus.
        WPARAM wParam;
        bool takes;
    } cases[] = {
        {"activated", MAKEWPARAM(WA_ACTIVE, 0), true},
        {"activated by a click", MAKEWPARAM(WA_CLICKACTIVE, 0), true},
        {"deactivated", MAKEWPARAM(WA_INACTIVE, 0), false},
        {"activated while minimised", MAKEWPARAM(WA_ACTIVE, TRUE), false},
        {"clicked while minimised", MAKEWPARAM(WA_CLICKACTIVE, TRUE), false},
    };
    for (const auto& c : cases) EXPECT_EQ(activationTakesFocus(c.wParam), c.takes) << c.name;
}

TEST_F(MainWindowTest, ClassStylesAndTitle) {
    wchar_t className[64] = {};
    GetClassNameW(hwnd_, className, 64);
    EXPECT_STREQ(className, L"KorvaleMMOPatcherWnd");
    const auto style = static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE));
    // Compared with the mask itself, so each bit of kMainWindowStyle has to be present while bits
    // the system adds, such as WS_VISIBLE, do no harm.
    EXPECT_EQ(style & kMainWindowStyle, kMainWindowStyle);
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. Comparing with 0 rules out both, where a
    // test for the full mask would miss one of them left on.
    EXPECT_EQ(style & WS_CAPTION, 0u) << "no caption: the page draws its own title strip";
    EXPECT_TRUE(static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_EXSTYLE)) & WS_EX_APPWINDOW);
    wchar_t title[64] = {};
    GetWindowTextW(hwnd_, title, 64);
    EXPECT_STREQ(title, L"KorvaleMMO Patcher v26");
}

TEST_F(MainWindowTest, OpensCentredOnTheWorkAreaAtItsStartSize) {
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the structure's size is filled in first.
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &info));
    const RECT work = info.rcWork;
    if (work.left != 0 || work.top != 0 || work.right != 1920 || work.bottom != 1080)
        GTEST_SKIP() << "needs a 1920x1080 desktop without panels (as the test display has)";
    const RECT rect = windowRect();
    // Centred on the work area: (1920 - 1280) / 2 = 320 and (1080 - 800) / 2 = 140. The numbers
    // hold for that desktop alone, hence the skip above.
    EXPECT_EQ(rect.left, 320);
    EXPECT_EQ(rect.top, 140);
    EXPECT_EQ(rect.right - rect.left, 1280);
    EXPECT_EQ(rect.bottom - rect.top, 800);
}

TEST_F(MainWindowTest, ResizeBandInsideEachEdgeAndClientElsewhere) {
    const RECT r = windowRect();
    const int midX = (r.left + r.right) / 2;
    const int midY = (r.top + r.bottom) / 2;
    struct Case {
        int x, y;
        LRESULT zone;
    };
    // The band is 6 pixels wide at 96 DPI and lies inside the window. A RECT's right and bottom
    // are exclusive, so right - 1 is the last column, right - 6 the innermost one of the band and
    // right - 7 already client; on the left, left + 5 is the last and left + 6 is client. Where
    // two bands meet, the corner wins over either edge.
    const Case cases[] = {
        {r.left + 3, r.top + 3, HTTOPLEFT},
        {r.left + 6, r.top + 6, HTCLIENT},
        {r.right - 1, midY, HTRIGHT},
        {r.right - 6, midY, HTRIGHT},
        {r.right - 7, midY, HTCLIENT},
        {midX, r.top, HTTOP},
        {midX, r.bottom - 1, HTBOTTOM},
        {r.left, midY, HTLEFT},
        {r.right - 2, r.top + 1, HTTOPRIGHT},
        {r.left + 2, r.bottom - 2, HTBOTTOMLEFT},
        {r.right - 1, r.bottom - 1, HTBOTTOMRIGHT},
        {midX, midY, HTCLIENT},
    };
    for (const Case& c : cases) EXPECT_EQ(hitTest(c.x, c.y), c.zone) << c.x << "," << c.y;
}

TEST_F(MainWindowTest, HitTestReadsSignedCoordinatesLeftOfThePrimaryMonitor) {
    // At -1100,-700 with 1280x800 the window reaches to 180,100, so the points tested below have
    // two negative coordinates. Read as unsigned, they would land far to the right of the window
    // and miss its left band.
    SetWindowPos(hwnd_, nullptr, -1100, -700, 1280, 800, SWP_NOZORDER | SWP_NOACTIVATE);
    const RECT r = windowRect();
    ASSERT_LT(r.left, 0) << "the window manager kept the window on screen";
    EXPECT_EQ(hitTest(r.left + 2, r.top + 100), HTLEFT);
    EXPECT_EQ(hitTest(r.left + 2, r.top + 2), HTTOPLEFT);
    EXPECT_EQ(hitTest(r.left + 100, r.top + 100), HTCLIENT);
}

TEST_F(MainWindowTest, MinimumTrackingSizeAndMaximisedAreaOfTheWorkArea) {
    MINMAXINFO info{};
    SendMessageW(hwnd_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 1000);
    EXPECT_EQ(info.ptMinTrackSize.y, 640);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor));
    // The maximised position is relative to the monitor, not to the desktop. With a 40 pixel panel
    // at the top, y is 40 on whichever monitor the window is, and the size is that of the work
    // area, which leaves the panel uncovered.
    EXPECT_EQ(info.ptMaxPosition.x, monitor.rcWork.left - monitor.rcMonitor.left);
    EXPECT_EQ(info.ptMaxPosition.y, monitor.rcWork.top - monitor.rcMonitor.top);
    EXPECT_EQ(info.ptMaxSize.x, monitor.rcWork.right - monitor.rcWork.left);
    EXPECT_EQ(info.ptMaxSize.y, monitor.rcWork.bottom - monitor.rcWork.top);
}

TEST_F(MainWindowTest, ADpiChangeScalesTheMinimumAndTheBandAndTakesTheSuggestedRectangle) {
    EXPECT_EQ(window_->dpi(), 96u) << "the test display's DPI";
    RECT suggested{60, 50, 60 + 1600, 50 + 1000};
    // The message carries only the address of the rectangle, so the local has to live until pump()
    // has dispatched it. Both words of wParam hold the new DPI, one for each axis.
    ASSERT_TRUE(PostMessageW(hwnd_, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested)));
    pump();
    EXPECT_EQ(window_->dpi(), 120u);
    const RECT r = windowRect();
    EXPECT_EQ(r.left, 60);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right, 1660);
    EXPECT_EQ(r.bottom, 1050);
    MINMAXINFO info{};
    SendMessageW(hwnd_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // The minimum scales by 120 / 96 = 1.25: 1000 becomes 1250 and 640 becomes 800. The band would
    // be 7.5 pixels and is rounded up to 8, so left + 7 is its last column and left + 8 is client.
    EXPECT_EQ(info.ptMinTrackSize.x, 1250);
    EXPECT_EQ(info.ptMinTrackSize.y, 800);
    const int midY = (r.top + r.bottom) / 2;
    EXPECT_EQ(hitTest(r.left + 7, midY), HTLEFT) << "a band of 8 pixels at 125 %";
    EXPECT_EQ(hitTest(r.left + 8, midY), HTCLIENT);
    EXPECT_EQ(hitTest(r.right - 8, midY), HTRIGHT);

    // Back on a 100 % monitor.
    RECT back{60, 50, 60 + 1280, 50 + 800};
    ASSERT_TRUE(PostMessageW(hwnd_, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&back)));
    pump();
    SendMessageW(hwnd_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    // Back to exactly 1000, which shows that the minimum is worked out from its 96 DPI value each
    // time and not from the scaled one before it.
    EXPECT_EQ(info.ptMinTrackSize.x, 1000);
    EXPECT_EQ(windowRect().right, 1340);
}

TEST_F(MainWindowTest, NoFrameIsComputedForANormalWindow) {
    NCCALCSIZE_PARAMS params{};
    // With wParam TRUE, the first rectangle goes in as the proposed window and comes out as the
    // client area. Left untouched with a result of 0, it makes the client area as large as the
    // window, with no frame around it.
    params.rgrc[0] = {100, 100, 1380, 900};
    EXPECT_EQ(SendMessageW(hwnd_, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params)), 0);
    EXPECT_EQ(params.rgrc[0].left, 100);
    EXPECT_EQ(params.rgrc[0].bottom, 900);
    RECT client{};
    GetClientRect(hwnd_, &client);
    const RECT r = windowRect();
    EXPECT_EQ(client.right, r.right - r.left) << "the whole window is client area";
}

TEST_F(MainWindowTest, MaximiseAndRestoreTellThePageAndMaximisedIsClientEverywhere) {
    ShowWindow(hwnd_, SW_MAXIMIZE);
    pump();
    EXPECT_TRUE(IsZoomed(hwnd_));
    const RECT r = windowRect();
    // The same point is HTTOPLEFT in a normal window. A maximised one has no resize band, so its
    // corner belongs to the page.
    EXPECT_EQ(hitTest(r.left + 1, r.top + 1), HTCLIENT);
    ShowWindow(hwnd_, SW_RESTORE);
    pump();
    ShowWindow(hwnd_, SW_MINIMIZE);
    pump();
    const std::vector<std::string> expected{R"({"type":"window","maximized":true})",
                                            R"({"type":"window","maximized":false})"};
    EXPECT_EQ(page_.sent, expected) << "minimising sends nothing";
}

TEST_F(MainWindowTest, EveryChannelEventBecomesItsPageMessage) {
    WindowChannel channel(hwnd_);
    // Posted from another thread, as the workers do.
    std::thread worker([&] {
        PostStatus(channel, "a \"b\" c\\d\ne");
        ProgressRecord record;
        record.percent = 50;
        record.downloadedBytes = 5;
        record.totalBytes = 10;
        record.speed = 7;
        // The path goes in with backslashes and reaches the page with forward slashes. The check
        // samples below are converted too, but there the JSON text also escapes the slash as \/,
        // which a parser reads as the same path.
        record.currentFile = "Client\\Data\\a.res";
        record.fileIndex = 1;
        record.fileCount = 2;
        PostProgress(channel, record);
        PostReady(channel, true);
        PostVersions(channel, -1, 13);
        PostServerState(channel, false);
        PostCheckFinished(channel, {CheckMode::Verify, 2, 1, 0, 1, 9, {{"Client\\a.res", false}}});
        PostCheckFailed(channel, CheckMode::Repair, "serveur injoignable");
        PostNews(channel, std::nullopt);
        // The news body is itself JSON and is passed on as a string, so its quotes are escaped
        // once more, while the two UTF-8 bytes of the accented letter stay as they are.
        PostNews(channel, "{\"t\":\"\xc3\xa9\"}");
    });
    // Joining before the pump works because the channel posts and does not wait for the window's
    // thread. The events then lie in the queue in the order in which the worker posted them, which
    // the comparison below relies on.
    worker.join();
    pump();
    const std::vector<std::string> expected{
        R"({"type":"status","text":"a \"b\" c\\d\ne"})",
        R"({"type":"progress","percent":50,"downloadedBytes":5,"totalBytes":10,"speedBps":7,)"
        R"("currentFile":"Client/Data/a.res","fileIndex":1,"fileCount":2})",
        R"({"type":"ready","canPlay":true})",
        R"({"type":"versions","current":-1,"latest":13})",
        R"({"type":"server","online":false})",
        R"({"type":"check","mode":"verify","done":true,"total":2,"ok":1,"missing":0,"corrupt":1,"bytes":9,)"
        R"("samples":["Client\/a.res"],"sampleStates":["corrupt"]})",
        R"({"type":"check","mode":"repair","done":true,"error":"serveur injoignable"})",
        R"({"type":"news","ok":false})",
        "{\"type\":\"news\",\"ok\":true,\"body\":\"{\\\"t\\\":\\\"\xc3\xa9\\\"}\"}",
    };
    EXPECT_EQ(page_.sent, expected);
    EXPECT_TRUE(window_->canPlay());
}

TEST_F(MainWindowTest, TheLastReadyDecidesCanPlay) {
    WindowChannel channel(hwnd_);
    PostReady(channel, true);
    pump();
    EXPECT_TRUE(window_->canPlay());
    PostReady(channel, false);
    PostServerState(channel, true);
    // Both events are handled in this one pump. The server state arrives after the ready event and
    // must not change what that one decided.
    pump();
    EXPECT_FALSE(window_->canPlay());
    ASSERT_EQ(page_.sent.size(), 3u);
    EXPECT_EQ(page_.sent[1], R"({"type":"ready","canPlay":false})");
    EXPECT_EQ(page_.sent[2], R"({"type":"server","online":true})");
}

// The second launcher's side, from another thread as from another process:
// the window of its folder comes back from minimised, another folder's stays.
TEST_F(MainWindowTest, ASecondLauncherRestoresTheWindowOfItsFolderOnly) {
    ShowWindow(hwnd_, SW_MINIMIZE);
    pump();
    ASSERT_TRUE(IsIconic(hwnd_));
    const auto ask = [&](const std::filesystem::path& folder) {
        // The request blocks its caller until it has an answer or the time is up, so it runs on a
        // thread of its own. This thread owns the window and keeps pumping meanwhile, since the
        // window could not react otherwise. The folder is captured by value, so the task does not
        // depend on the caller's object.
        auto asked = std::async(std::launch::async,
                                [folder] { return askFirstLauncherToRaise(folder, std::chrono::seconds(10)); });
        while (asked.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) pump();
        return asked.get();
    };
    const std::filesystem::path other = std::filesystem::temp_directory_path() / "patcher-raise-other-folder";
    // If the two folders shared a tag, the refusal tested next would mean nothing.
    ASSERT_NE(mainWindowFolderTag(other), mainWindowFolderTag(context_.installDir));
    EXPECT_FALSE(ask(other)) << "no launcher on that folder";
    EXPECT_TRUE(IsIconic(hwnd_));
    EXPECT_TRUE(ask(context_.installDir));
    // Under load the window manager's answer to the restore may come late.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Ends as soon as the window is restored and after 5 seconds at the latest; the expectation
    // below then tells which of the two it was.
    while (IsIconic(hwnd_) && std::chrono::steady_clock::now() < until) {
        pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(IsIconic(hwnd_)) << "the window was not restored";
}

TEST(WindowChannelTest, OnlyTheChannelsMessageWithAnEventIsOne) {
    EXPECT_EQ(takeWindowEvent(kWindowEventMessage, 0, 0), std::nullopt);
    EXPECT_EQ(takeWindowEvent(kWindowEventMessage + 1, 0, 0), std::nullopt);
    EXPECT_EQ(takeWindowEvent(WM_USER, 0, 0), std::nullopt);
    // Ownership travels with the pointer inside the LPARAM. The call below takes it over, so the
    // test neither deletes the event nor touches it afterwards and reads only the returned copy.
    auto* posted = new UiEvent{StatusText{"x"}};
    const std::optional<UiEvent> event =
        takeWindowEvent(kWindowEventMessage, 0, reinterpret_cast<LPARAM>(posted));  // takes it and frees it
    ASSERT_TRUE(event.has_value());
    ASSERT_NE(event->get<StatusText>(), nullptr);
    EXPECT_EQ(event->get<StatusText>()->text, "x");
}

TEST(WindowChannelTest, PayloadOfAMessageWithNoWindowIsTakenBackAndFreed) {
    // Events for a window that no longer exists: the post fails and the
    // channel frees the copy itself (a leak checker would see it otherwise).
    WindowChannel channel(nullptr);
    PostStatus(channel, "lost");
}

}  // namespace
