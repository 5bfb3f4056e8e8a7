// The Windows main window and its event channel, on a real (Wine) desktop.

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/text.h"
#include "core/ui_channel.h"
#include "ui/main_window_win32.h"
#include "ui/page_messages.h"
#include "ui/window_channel_win32.h"

namespace {

// Drives the real main window with Windows messages, then compares what it answers and what it
// passes to its page sink. The fixture creates the window on the test's own thread and plugs in a
// sink that records each JSON text as UTF-8. Sent messages, such as the hit tests, are answered at
// once. Posted ones, such as the channel's events, wait in the thread's queue until pump()
// dispatches them, so a test posts, pumps and then looks at the recorded texts. A table at the end
// decodes single messages without any window.
class RecordingPage final : public PageSink {
public:
    void SendToPage(const WideString& json) override { sent.push_back(wideToUtf8(json)); }
    std::vector<std::string> sent;
};

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // The window sends its page messages into page_, so the sink must outlive it.
        window_ = std::make_unique<Win32MainWindow>(GetModuleHandleW(nullptr), page_, context_);
        hwnd_ = window_->create(SW_SHOWNORMAL);
        ASSERT_NE(hwnd_, nullptr);
        // Creating and showing the window may already produce page messages. They are dispatched
        // and then dropped, so that each test finds in page_.sent only what it caused itself.
        pump();
        page_.sent.clear();
    }

    // Dispatches whatever is queued for this thread.
    void pump() {
        MSG message;
        // With no window given, this takes messages for every window of the thread. It returns as
        // soon as the queue is empty instead of waiting for more.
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
        // WM_NCHITTEST carries screen coordinates, two signed 16-bit values in one LPARAM. The
        // casts keep the low 16 bits of a negative value: x = -1098 travels as 0xFBB6.
        const LPARAM point = static_cast<LPARAM>(MAKELONG(static_cast<WORD>(static_cast<SHORT>(x)),
                                                          static_cast<WORD>(static_cast<SHORT>(y))));
        // The window belongs to this thread, so the call runs its window procedure directly and
        // needs no pump().
        return SendMessageW(hwnd_, WM_NCHITTEST, 0, point);
    }

    // Members are destroyed in reverse order, so window_ goes first and the sink and context
    // declared above it are still there while it closes.
    RecordingPage page_;
    PatcherContext context_;
    std::unique_ptr<Win32MainWindow> window_;
    HWND hwnd_ = nullptr;
};

TEST_F(MainWindowTest, ClassStylesAndTitle) {
    wchar_t className[64] = {};
    GetClassNameW(hwnd_, className, 64);
    EXPECT_STREQ(className, L"KorvaleMMOPatcherWnd");
    const auto style = static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_STYLE));
    // All bits of the constant must be set, while further bits that Windows adds are accepted.
    EXPECT_EQ(style & kMainWindowStyle, kMainWindowStyle);
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so zero means that neither is
    // set.
    EXPECT_EQ(style & WS_CAPTION, 0u) << "no caption: the page draws its own title strip";
    EXPECT_TRUE(static_cast<DWORD>(GetWindowLongW(hwnd_, GWL_EXSTYLE)) & WS_EX_APPWINDOW);
    wchar_t title[64] = {};
    GetWindowTextW(hwnd_, title, 64);
    EXPECT_STREQ(title, L"KorvaleMMO Patcher v26");
}

TEST_F(MainWindowTest, OpensCentredOnTheWorkAreaAtItsStartSize) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &info));
    const RECT work = info.rcWork;
    if (work.left != 0 || work.top != 0 || work.right != 1920 || work.bottom != 1080)
        GTEST_SKIP() << "needs a 1920x1080 desktop without panels (as the test display has)";
    const RECT rect = windowRect();
    // Centred: (1920 - 1280) / 2 = 320 from the left and (1080 - 800) / 2 = 140 from the top.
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
    // The band is 6 pixels wide. The right and bottom of a RECT lie just outside the window, so
    // right - 6 is the innermost band pixel and right - 7 is client, while on the left the offsets
    // 0 to 5 belong to the band and 6 does not. A point in two bands at once is a corner.
    const Case cases[] = {
        {r.left + 3, r.top + 3, HTTOPLEFT},      {r.left + 6, r.top + 6, HTCLIENT},
        {r.right - 1, midY, HTRIGHT},            {r.right - 6, midY, HTRIGHT},
        {r.right - 7, midY, HTCLIENT},           {midX, r.top, HTTOP},
        {midX, r.bottom - 1, HTBOTTOM},          {r.left, midY, HTLEFT},
        {r.right - 2, r.top + 1, HTTOPRIGHT},    {r.left + 2, r.bottom - 2, HTBOTTOMLEFT},
        {r.right - 1, r.bottom - 1, HTBOTTOMRIGHT}, {midX, midY, HTCLIENT},
    };
    for (const Case& c : cases) EXPECT_EQ(hitTest(c.x, c.y), c.zone) << c.x << "," << c.y;
}

TEST_F(MainWindowTest, HitTestReadsSignedCoordinatesLeftOfThePrimaryMonitor) {
    SetWindowPos(hwnd_, nullptr, -1100, -700, 1280, 800, SWP_NOZORDER | SWP_NOACTIVATE);
    const RECT r = windowRect();
    ASSERT_LT(r.left, 0) << "the window manager kept the window on screen";
    // With the window at -1100 this asks for x = -1098. Read as unsigned, that would be 64438, far
    // to the right of the window, and the answer could not be HTLEFT.
    EXPECT_EQ(hitTest(r.left + 2, r.top + 100), HTLEFT);
    EXPECT_EQ(hitTest(r.left + 2, r.top + 2), HTTOPLEFT);
    EXPECT_EQ(hitTest(r.left + 100, r.top + 100), HTCLIENT);
}

TEST_F(MainWindowTest, MinimumTrackingSizeAndMaximisedAreaOfTheWorkArea) {
    // The structure starts zeroed, so the sizes compared below must have been filled in while the
    // message was handled.
    MINMAXINFO info{};
    SendMessageW(hwnd_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMinTrackSize.x, 1000);
    EXPECT_EQ(info.ptMinTrackSize.y, 640);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor));
    // ptMaxPosition counts from the monitor's own corner, not from the desktop's. With a 40-pixel
    // bar along the top of a monitor that starts at y = 1080, the work area starts at 1120 and the
    // expected value is 40.
    EXPECT_EQ(info.ptMaxPosition.x, monitor.rcWork.left - monitor.rcMonitor.left);
    EXPECT_EQ(info.ptMaxPosition.y, monitor.rcWork.top - monitor.rcMonitor.top);
    EXPECT_EQ(info.ptMaxSize.x, monitor.rcWork.right - monitor.rcWork.left);
    EXPECT_EQ(info.ptMaxSize.y, monitor.rcWork.bottom - monitor.rcWork.top);
}

TEST_F(MainWindowTest, NoFrameIsComputedForANormalWindow) {
    NCCALCSIZE_PARAMS params{};
    // On entry rgrc[0] is the proposed window rectangle, and on return it is the client rectangle.
    // Returning 0 with it unchanged leaves no room for a frame.
    params.rgrc[0] = {100, 100, 1380, 900};
    EXPECT_EQ(SendMessageW(hwnd_, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params)), 0);
    EXPECT_EQ(params.rgrc[0].left, 100);
    EXPECT_EQ(params.rgrc[0].bottom, 900);
    RECT client{};
    GetClientRect(hwnd_, &client);
    const RECT r = windowRect();
    // A client rectangle starts at 0,0, so its right edge is its width.
    EXPECT_EQ(client.right, r.right - r.left) << "the whole window is client area";
}

TEST_F(MainWindowTest, MaximiseAndRestoreTellThePageAndMaximisedIsClientEverywhere) {
    ShowWindow(hwnd_, SW_MAXIMIZE);
    pump();
    EXPECT_TRUE(IsZoomed(hwnd_));
    const RECT r = windowRect();
    // One pixel inside the corner would be HTTOPLEFT in a normal window. A maximised one has no
    // resize band.
    EXPECT_EQ(hitTest(r.left + 1, r.top + 1), HTCLIENT);
    ShowWindow(hwnd_, SW_RESTORE);
    pump();
    // Minimising also changes the window's size, yet it must add no third message to the two
    // expected below.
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
        // Quotes, the backslash and the line break must each come out escaped in the JSON.
        PostStatus(channel, "a \"b\" c\\d\ne");
        ProgressRecord record;
        record.percent = 50;
        record.downloadedBytes = 5;
        record.totalBytes = 10;
        record.speed = 7;
        // The backslashes of the Windows path become forward slashes in the page message.
        record.currentFile = "Client\\Data\\a.res";
        record.fileIndex = 1;
        record.fileCount = 2;
        PostProgress(channel, record);
        PostReady(channel, true);
        PostVersions(channel, -1, 13);
        PostServerState(channel, false);
        PostPageMessage(channel, R"({"type":"check","phase":"done"})");
        PostPageMessageWide(channel, u"{\"type\":\"news\",\"ok\":false}");
    });
    // The posts wait in the queue of the thread that created the window. Once the worker has ended
    // they are all there, in posting order, and a single pump() delivers them.
    worker.join();
    pump();
    const std::vector<std::string> expected{
        R"({"type":"status","text":"a \"b\" c\\d\ne"})",
        R"({"type":"progress","percent":50,"downloadedBytes":5,"totalBytes":10,"speedBps":7,)"
        R"("currentFile":"Client/Data/a.res","fileIndex":1,"fileCount":2})",
        R"({"type":"ready","canPlay":true})",
        R"({"type":"versions","current":-1,"latest":13})",
        R"({"type":"server","online":false})",
        R"({"type":"check","phase":"done"})",
        R"({"type":"news","ok":false})",
    };
    EXPECT_EQ(page_.sent, expected);
    EXPECT_TRUE(window_->canPlay());
}

TEST_F(MainWindowTest, ReadyWithAnyValueButOneClearsCanPlay) {
    PostMessageW(hwnd_, WM_APP + 3, 1, 0);
    pump();
    EXPECT_TRUE(window_->canPlay());
    // The value 2 tells the two messages apart: ready accepts exactly 1, while the server state
    // takes anything but zero as online.
    PostMessageW(hwnd_, WM_APP + 3, 2, 0);
    PostMessageW(hwnd_, WM_APP + 6, 2, 0);
    pump();
    EXPECT_FALSE(window_->canPlay());
    // Asserted before the indexing below. Entry 0 is the ready message from the first post.
    ASSERT_EQ(page_.sent.size(), 3u);
    EXPECT_EQ(page_.sent[1], R"({"type":"ready","canPlay":false})");
    EXPECT_EQ(page_.sent[2], R"({"type":"server","online":true})");
}

struct ParameterCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    const char* expected;   // the page message, or null for no event
};

// GoogleTest finds this overload by argument type and prints the case's name in its reports
// instead of the raw bytes of the structure.
void PrintTo(const ParameterCase& c, std::ostream* out) { *out << c.name; }

class WindowEventParameters : public ::testing::TestWithParam<ParameterCase> {};

TEST_P(WindowEventParameters, DecodeAsTheHostReadsThem) {
    const ParameterCase& c = GetParam();
    // Called directly, with no window or queue in between, so the table can use any pair of
    // parameters.
    const std::optional<UiEvent> event = takeWindowEvent(c.message, c.wParam, c.lParam);
    if (!c.expected) {
        EXPECT_FALSE(event.has_value());
        return;
    }
    ASSERT_TRUE(event.has_value());
    const std::optional<WideString> text = pageMessageText(*event);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(wideToUtf8(*text), c.expected);
}

// Versions are read as signed 32-bit values: 0xFFFFFFFF gives -1 and 0x80000000 gives -2147483648,
// where a 64-bit read would give 4294967295 and 2147483648. The messages that carry a payload
// yield no event when both parameters are zero.
const ParameterCase kParameterCases[] = {
    {"ReadyOne", WM_APP + 3, 1, 0, R"({"type":"ready","canPlay":true})"},
    {"ReadyTwoIsNotOne", WM_APP + 3, 2, 0, R"({"type":"ready","canPlay":false})"},
    {"ServerAnyNonzeroIsOnline", WM_APP + 6, 2, 0, R"({"type":"server","online":true})"},
    {"ServerZeroIsOffline", WM_APP + 6, 0, 0, R"({"type":"server","online":false})"},
    {"VersionsLow32BitsOnly", WM_APP + 5, static_cast<WPARAM>(0xFFFFFFFFu), static_cast<LPARAM>(0x80000000u),
     R"({"type":"versions","current":-1,"latest":-2147483648})"},
    {"StatusWithoutPayloadIsNoEvent", WM_APP + 1, 0, 0, nullptr},
    {"ProgressWithoutPayloadIsNoEvent", WM_APP + 2, 0, 0, nullptr},
    {"PageMessageWithoutPayloadIsNoEvent", WM_APP + 7, 0, 0, nullptr},
    {"WidePageMessageWithoutPayloadIsNoEvent", WM_APP + 8, 0, 0, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Messages, WindowEventParameters, ::testing::ValuesIn(kParameterCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(WindowChannelTest, PayloadOfAMessageWithNoWindowIsTakenBackAndFreed) {
    // Events for a window that no longer exists: the post fails and the
    // channel frees the copy itself (a leak checker would see it otherwise).
    WindowChannel channel(nullptr);
    PostStatus(channel, "lost");
    // Message numbers outside the channel's own must be left alone: WM_APP + 9 comes just after
    // the highest one in the table, and WM_USER lies below the WM_APP range.
    EXPECT_EQ(takeWindowEvent(WM_APP + 9, 0, 0), std::nullopt);
    EXPECT_EQ(takeWindowEvent(WM_USER, 0, 0), std::nullopt);
}

}  // namespace
