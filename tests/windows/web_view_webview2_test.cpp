// The WebView2 backend with the portable host, against fakes of the platform's
// objects built on the SDK's own header: the creation chain, the settings of
// current and first runtimes, the resource answers, the message bridge and its
// deferred commands, the navigation completion, the window's states and DPI
// reaching the controller, and each failure.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/text.h"
#include "ui/embedded_asset_host.h"
#include "ui/embedded_assets.h"
#include "ui/embedded_page_parts.h"
#include "ui/web_view_host.h"
#include "ui/web_view_webview2.h"
#include "ui/event_queue.h"
#include "ui/main_window_win32.h"
#include "ui/run_service.h"
#include "webview2_fakes.h"

namespace {

// What the view is given for the options message of the fixture's parts.
const std::string kOptions = "post " + wideToUtf8(pageJson(OptionsPage{}));
// Where the page is served: the asset host's root.
const std::string kPageAddress = "https://" + std::string(kEmbeddedAssetHost) + "/";

using namespace WebView2Fakes;

// What the fake loader does with the environment request.
struct LoaderPlay {
    HRESULT callResult = S_OK;  // what CreateCoreWebView2EnvironmentWithOptions returns
    bool keepHandler = true;    // the completion comes later, from the test
};

class WebView2Test;
// The loader is called through a plain function pointer with no room for a context argument, so
// fakeLoader finds the running fixture here. SetUp fills it in and TearDown clears it; it has to
// be set before start().
WebView2Test* current = nullptr;

// Holds the fakes, the host and one shared log. The fakes, the host's callbacks and the run
// service all append to log_, so the order of calls across these objects can be compared as one
// list of strings. The fakes keep the handlers the backend registers, and the helpers below invoke
// them in place of the runtime, at a moment the test chooses.
class WebView2Test : public testing::Test {
protected:
    void SetUp() override { current = this; }
    void TearDown() override {
        // The host goes first, because closing it makes the view close its controller, which is
        // still a live fake at this point and writes to the log.
        host_.reset();
        // The handlers hold references to the fakes: given back while all live.
        view_.resourceRequested.reset();
        view_.messageReceived.reset();
        view_.navigationCompleted.reset();
        view_.navigationStarting.reset();
        view_.newWindowRequested.reset();
        controller_.acceleratorKeyPressed.reset();
        view_.processFailed.reset();
        environment_.controllerCompleted.reset();
        environmentCompleted_.reset();
        current = nullptr;
    }

    static HRESULT STDAPICALLTYPE fakeLoader(PCWSTR browserFolder, PCWSTR userDataFolder,
                                             ICoreWebView2EnvironmentOptions* options,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
        WebView2Test& self = *current;
        self.log_.push_back("environment requested");
        // A null pointer is recorded as "(none)", so a test can tell it from an empty string.
        self.browserFolder_ = browserFolder ? std::wstring(browserFolder) : L"(none)";
        self.userDataFolder_ = userDataFolder ? std::wstring(userDataFolder) : L"(none)";
        self.options_ = options;
        // A refused call keeps no handler, so no completion can follow it. The backend has to
        // report the failure from this return value alone.
        if (FAILED(self.loader_.callResult)) return self.loader_.callResult;
        // Kept beyond the call, since the environment arrives later, when the test calls
        // completeEnvironment().
        if (self.loader_.keepHandler) self.environmentCompleted_.keep(handler);
        return S_OK;
    }

    // Starts the chain the way the launcher does, the host attaching the view.
    void start() {
        WebViewHostParts parts = embeddedPageParts();
        parts.dispatch = [this](const WideString& command) {
            // Logged before the hook runs, so whatever the hook adds to the log stands after its
            // own command.
            log_.push_back("dispatch " + wideToUtf8(command));
            if (onDispatch_) onDispatch_(wideToUtf8(command));
        };
        // A default OptionsPage, the same one kOptions is made from, so the posted text can be
        // compared directly.
        parts.optionsMessage = [] { return OptionsPage{}; };
        // The result tells the host whether a run really began. While one is in progress the
        // service begins no second one.
        parts.startUpdate = [this] { return started(runService_.start(RunKind::Update)); };
        host_ = std::make_unique<WebViewHost>(parts);

        WebView2Creation creation;
        creation.window = window_;
        creation.userDataFolder = L"C:\\Games\\Korvale\\WebView2Data";
        creation.createEnvironment = &WebView2Test::fakeLoader;
        // The colour 0d1426 in decimal, as the page has it. The test of the view's settings looks
        // for these three numbers in the controller.
        creation.background = RGB(13, 20, 38);
        // Called once the view exists. The host takes over its ownership and lays it out for a
        // client area of 1280x800 that is not maximised, which gives the first bounds in the log,
        // 6,6,1274,794.
        creation.ready = [this](std::unique_ptr<WebView> view) {
            log_.push_back("ready");
            host_->attach(std::move(view), {0, 0, 1280, 800}, false);
        };
        creation.failed = [this](const WebView2Failure& failure) { failure_ = failure; };
        creation.processFailed = [this] { ++processesLost_; };
        // With the fake loader this returns as soon as the environment has been requested. The
        // chain then stands still until the test completes the next step.
        createWebView2(std::move(creation));
    }

    void completeEnvironment(HRESULT code, ICoreWebView2Environment* environment) {
        // A failed assertion leaves this helper only, not the test that called it. It also guards
        // the dereference of a handler that was not given or has already been used.
        ASSERT_TRUE(environmentCompleted_) << "no environment completion handler was given";
        // On success the backend goes on from inside this call and asks the environment for a
        // controller, which is what puts the handler for completeController() in place. Dropping
        // the environment handler afterwards makes each completion happen once.
        environmentCompleted_.get()->Invoke(code, environment);
        environmentCompleted_.reset();
    }
    void completeController(HRESULT code, ICoreWebView2Controller* controller) {
        ASSERT_TRUE(environment_.controllerCompleted) << "no controller completion handler was given";
        environment_.controllerCompleted.get()->Invoke(code, controller);
        environment_.controllerCompleted.reset();
    }
    // The whole chain, each completion on time.
    void startAndComplete() {
        start();
        completeEnvironment(S_OK, &environment_);
        completeController(S_OK, &controller_);
        // Reaching this point proves that ready was called and that the host accepted the view.
        // Tests that use this helper may then rely on the handlers being registered.
        ASSERT_NE(host_->view(), nullptr);
    }

    void completeNavigation() {
        ASSERT_TRUE(view_.navigationCompleted);
        // The arguments live on the stack and are valid during the call only, so a handler must
        // read what it needs before it returns.
        NavigationArgs args;
        view_.navigationCompleted.get()->Invoke(&view_, &args);
    }

    // Dispatches whatever is queued for this thread.
    static void pump() {
        // Commands from the page are deferred to the message loop, so a test sees no dispatch
        // before it has called this.
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }

    void receive(const std::string& text, const std::string& source = kPageAddress) {
        // The flag says that the message is a string, as the page's commands are. The handler only
        // queues the command; a test has to pump before it looks for the dispatch.
        MessageArgs args(text, true, source);
        view_.messageReceived.get()->Invoke(&view_, &args);
    }

    std::vector<std::string> logFrom(size_t first) const {
        // Tests note log_.size() as a mark before a step and pass it here, which leaves the
        // entries of the creation chain out of the comparison. The mark must not be larger than
        // the log.
        return std::vector<std::string>(log_.begin() + static_cast<std::ptrdiff_t>(first), log_.end());
    }

    std::vector<std::string> log_;
    std::function<void(const std::string&)> onDispatch_;  // after a dispatch is logged
    // A started run stays in progress until the test runs its job.
    std::vector<std::function<void()>> runs_;
    // The second argument is the body of a run, the third decides where it executes. Here the job
    // is only stored in runs_, so the service stays busy until the test calls it, and no thread is
    // involved. The log tells the two moments apart: "started" when the job is handed over, "ran"
    // when it is executed.
    RunService runService_{std::make_shared<EventQueue>(),
                           [this](RunKind, UiChannel&, std::stop_token, VerificationMemory&) -> RunResult {
                               log_.push_back("update run ran");
                               return UpdateOutcome::Updated;
                           },
                           [this](std::function<void()> job) {
                               log_.push_back("update run started");
                               runs_.push_back(std::move(job));
                           }};
    // A number and not a real window. It is only passed along the chain and compared at the end
    // with the parent the controller was requested for.
    HWND window_ = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x4242));
    LoaderPlay loader_;
    std::wstring browserFolder_;
    std::wstring userDataFolder_;
    // Starts at a value that is not null, so the check for nullptr after the chain proves that the
    // loader was really called with no options.
    ICoreWebView2EnvironmentOptions* options_ = reinterpret_cast<ICoreWebView2EnvironmentOptions*>(1);
    Held<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> environmentCompleted_;
    // The fakes write to log_ by reference, so they are declared after it, and the controller
    // after the view it hands out.
    View view_{log_};
    Controller controller_{log_, view_};
    Environment environment_{log_};
    std::unique_ptr<WebViewHost> host_;
    std::optional<WebView2Failure> failure_;
    int processesLost_ = 0;
};

TEST_F(WebView2Test, CreationChainRunsInOrderAndServesThePageAtTheAssetHostsRoot) {
    startAndComplete();
    EXPECT_FALSE(failure_.has_value());
    // The order matters as much as the entries. The navigation and new window handlers are in
    // place before the host gets the view. The resource filter with its handler and the message
    // handler come before the navigation; registered later, the page's first request could go
    // unanswered or its first message be lost. The bounds leave the window's 6 pixel resize band
    // free: 1280 - 6 = 1274 and 800 - 6 = 794.
    const std::vector<std::string> expected = {
        "environment requested",
        "controller requested",
        "background",
        "navigation starting handler",
        "new window handler",
        "ready",
        std::string("filter https://") + std::string(kEmbeddedAssetHost) + "/* ALL",
        "resource handler",
        "bounds 6,6,1274,794",
        "message handler",
        "navigation handler",
        "navigate " + kPageAddress,
    };
    EXPECT_EQ(log_, expected);
    EXPECT_EQ(browserFolder_, L"(none)") << "no browser folder: the installed runtime";
    EXPECT_EQ(userDataFolder_, L"C:\\Games\\Korvale\\WebView2Data");
    EXPECT_EQ(options_, nullptr);
    EXPECT_EQ(environment_.parentWindow, window_);

    // The address the view goes to is answered with the page's own bytes, kept
    // out of the cache.
    ResourceRequestedArgs args(kPageAddress);
    ASSERT_TRUE(view_.resourceRequested);
    EXPECT_EQ(view_.resourceRequested.get()->Invoke(&view_, &args), S_OK);
    ASSERT_EQ(environment_.answers.size(), 1u);
    const Answer& answer = environment_.answers.front();
    EXPECT_EQ(answer.status, 200);
    // The page is not to be stored, so each load gets the bytes of the running program. The images
    // are answered differently, with a cache lifetime.
    EXPECT_EQ(answer.headers, "Content-Type: text/html; charset=utf-8\r\nCache-Control: no-store");
    ASSERT_FALSE(EmbeddedAssets::pageText().empty());
    // Compared inside EXPECT_TRUE, which keeps a failure from printing the whole page twice.
    EXPECT_TRUE(answer.body == EmbeddedAssets::pageText()) << "the page's UTF-8 bytes";
    EXPECT_EQ(args.response, &environment_.responseObject);
}

TEST_F(WebView2Test, ViewIsAnApplicationNotABrowser) {
    startAndComplete();
    EXPECT_EQ(view_.settings.contextMenus, FALSE);
    EXPECT_EQ(view_.settings.devTools, FALSE);
    EXPECT_EQ(view_.settings.statusBar, FALSE);
    EXPECT_EQ(view_.settings.acceleratorKeys, FALSE);
    EXPECT_EQ(view_.settings.zoom, FALSE);
    EXPECT_EQ(view_.settings.pinchZoom, FALSE);
    // The two ways exclude each other: where the runtime has the setting, the handler is not
    // registered. The next test covers a runtime without it.
    EXPECT_FALSE(controller_.acceleratorKeyPressed) << "the setting turns the keys off: nothing to swallow";
    // The page's own background (#0d1426), opaque.
    EXPECT_EQ(controller_.background.A, 255);
    EXPECT_EQ(controller_.background.R, 13);
    EXPECT_EQ(controller_.background.G, 20);
    EXPECT_EQ(controller_.background.B, 38);
}

TEST_F(WebView2Test, FirstRuntimeSwallowsTheBrowserKeysItCannotTurnOff) {
    // Has to be set before the chain runs, because that is when the backend finds out which
    // settings the runtime offers and falls back to the key handler.
    view_.firstRuntime = true;
    startAndComplete();
    EXPECT_EQ(view_.firstSettings.contextMenus, FALSE);
    EXPECT_EQ(view_.firstSettings.devTools, FALSE);
    EXPECT_EQ(view_.firstSettings.statusBar, FALSE);
    EXPECT_EQ(view_.firstSettings.zoom, FALSE);
    ASSERT_TRUE(controller_.acceleratorKeyPressed);
    struct Case {
        const char* name;
        COREWEBVIEW2_KEY_EVENT_KIND kind;
        UINT key;
        bool control;
        bool swallowed;
    };
    // The event kind matters beside the key. Key presses come as KEY_DOWN, or as SYSTEM_KEY_DOWN
    // while Alt is held, and both are swallowed. A release is left alone, and so are Ctrl+C and
    // plain typing, which the page's fields need.
    const Case cases[] = {
        {"F5 reloads", COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_F5, false, true},
        {"F12 opens the developer tools", COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, VK_F12, false, true},
        {"Ctrl+R reloads", COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, 'R', true, true},
        {"Ctrl+P prints", COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, 'P', true, true},
        {"with Alt held, F3 still finds", COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, VK_F3, false, true},
        {"Ctrl+C copies", COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, 'C', true, false},
        {"R alone types", COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, 'R', false, false},
        {"the release of F5 is left alone", COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP, VK_F5, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler reads the modifiers as the thread's keyboard has them.
        BYTE keys[256] = {};
        // The high bit of an entry means that the key is down. SetKeyboardState changes the table
        // of the calling thread, and the handler is invoked on this same thread, so it reads the
        // modifiers set here.
        if (c.control) keys[VK_CONTROL] = 0x80;
        ASSERT_TRUE(SetKeyboardState(keys));
        KeyArgs args(c.kind, c.key);
        EXPECT_EQ(controller_.acceleratorKeyPressed.get()->Invoke(&controller_, &args), S_OK);
        // Marking the event as handled is what stops the runtime from carrying out the command;
        // the return code is S_OK in both cases.
        EXPECT_EQ(args.handled, c.swallowed ? TRUE : FALSE);
    }
    BYTE released[256] = {};
    // The table belongs to the thread and not to the test, so a Control key left down would reach
    // the tests that run after this one.
    SetKeyboardState(released);
}

TEST(BrowserAcceleratorKeys, OnlyTheBrowsersOwnCommands) {
    struct Case {
        const char* name;
        unsigned key;
        bool control, shift, alt;
        bool browser;
    };
    // Function keys count with or without Shift or Control, letters only together with Control,
    // and I, J and C only with Control and Shift. Alt rules the letters out: AltGr reports itself
    // as Control plus Alt, so taking AltGr+R for a reload would swallow a character the player
    // types on some keyboard layouts. The F4 row has Alt set and stays free, so Alt+F4 still
    // closes the window.
    const Case cases[] = {
        {"F5", VK_F5, false, false, false, true},
        {"Ctrl+F5", VK_F5, true, false, false, true},
        {"Shift+F5", VK_F5, false, true, false, true},
        {"Ctrl+R", 'R', true, false, false, true},
        {"Ctrl+Shift+R", 'R', true, true, false, true},
        {"Ctrl+F", 'F', true, false, false, true},
        {"F3", VK_F3, false, false, false, true},
        {"Shift+F3", VK_F3, false, true, false, true},
        {"Ctrl+G", 'G', true, false, false, true},
        {"Ctrl+P", 'P', true, false, false, true},
        {"Ctrl+Shift+P", 'P', true, true, false, true},
        {"Ctrl+U", 'U', true, false, false, true},
        {"F12", VK_F12, false, false, false, true},
        {"Ctrl+Shift+I", 'I', true, true, false, true},
        {"Ctrl+Shift+J", 'J', true, true, false, true},
        {"Ctrl+Shift+C", 'C', true, true, false, true},
        {"browser refresh key", VK_BROWSER_REFRESH, false, false, false, true},
        // What the page's fields and the player still need.
        {"Ctrl+C", 'C', true, false, false, false},
        {"Ctrl+V", 'V', true, false, false, false},
        {"Ctrl+A", 'A', true, false, false, false},
        {"Ctrl+I", 'I', true, false, false, false},
        {"R", 'R', false, false, false, false},
        {"Shift+F", 'F', false, true, false, false},
        {"AltGr+R (Ctrl+Alt)", 'R', true, false, true, false},
        {"AltGr+F (Ctrl+Alt)", 'F', true, false, true, false},
        {"F4", VK_F4, false, false, true, false},
        {"Enter", VK_RETURN, false, false, false, false},
        {"Tab", VK_TAB, true, false, false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isBrowserAcceleratorKey(c.key, c.control, c.shift, c.alt), c.browser) << c.name;
}

TEST_F(WebView2Test, ViewShowsOnlyThePageAtItsOwnAddress) {
    startAndComplete();
    ASSERT_TRUE(view_.navigationStarting);
    const std::string host = "https://" + std::string(kEmbeddedAssetHost);
    struct Case {
        std::string address;
        bool allowed;
    };
    // The whole address has to match, not just its host. The same host with another path, with a
    // query or over http is refused, and so is a longer host name that merely begins with the
    // right one, which a prefix comparison would let through.
    const Case cases[] = {
        {kPageAddress, true},  // the page, and a reload of it
        {"about:blank", false},
        {"about:srcdoc", false},
        {"data:text/html;charset=utf-8;base64,PGh0bWw+", false},
        {"https://evil.example/", false},
        {"http://127.0.0.1/", false},
        {"file:///C:/Users/player/Desktop/page.html", false},
        {host + "/logo.png", false},
        {host + "/?next=https://evil.example/", false},
        {"http://" + std::string(kEmbeddedAssetHost) + "/", false},
        {host + ".evil.example/", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        NavigationStartingArgs args(c.address);
        view_.navigationStarting.get()->Invoke(&view_, &args);
        // Cancelling in the starting event ends the navigation before anything of the new address
        // is loaded, so the page stays where it is.
        EXPECT_EQ(args.cancelled, c.allowed ? FALSE : TRUE);
    }
    ASSERT_TRUE(view_.newWindowRequested);
    // Handled without a window being supplied means that the runtime opens none of its own.
    NewWindowArgs newWindow;
    view_.newWindowRequested.get()->Invoke(&view_, &newWindow);
    EXPECT_EQ(newWindow.handled, TRUE) << "no new window: links go through the page's own command";
}

TEST_F(WebView2Test, ResourceAnswers) {
    startAndComplete();
    ASSERT_TRUE(view_.resourceRequested);
    const std::string host = "https://" + std::string(kEmbeddedAssetHost);
    // Copies the embedded image into a string, zero bytes included, because the length comes from
    // the image and not from a terminator. The fake's answer body is compared with it.
    const auto bytesOf = [](std::string_view name) {
        const auto image = EmbeddedAssets::image(name);
        return std::string(reinterpret_cast<const char*>(image.data()), image.size());
    };
    struct Case {
        const char* name;
        std::string address;
        std::optional<std::string> image;  // nullopt: the host does not answer
        std::string contentType;
    };
    // For an image the query, the fragment and the leading folders are dropped and the last
    // segment is looked up: /img/logo.png and /logo.png?v=2#x both give logo.png. The name is
    // matched with its case. The root is stricter: with a query added it no longer stands for the
    // page.
    const Case cases[] = {
        {"query and fragment ignored", host + "/logo.png?v=2#x", "logo.png", "image/png"},
        {"last segment counts", host + "/img/logo.png", "logo.png", "image/png"},
        {"jpeg", host + "/background.jpg", "background.jpg", "image/jpeg"},
        {"names are case-sensitive", host + "/Logo.png", std::nullopt, ""},
        {"the root with a query is no page", host + "/?x", std::nullopt, ""},
        {"another host", "https://korvale.example/logo.png", std::nullopt, ""},
        {"host as a prefix of another", host + ".example.com/logo.png", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's environment serves all rows, so the answers of the row before are removed;
        // otherwise the count of one would fail from the second answered row on.
        environment_.answers.clear();
        ResourceRequestedArgs args(c.address);
        EXPECT_EQ(view_.resourceRequested.get()->Invoke(&view_, &args), S_OK);
        // For an address the host does not know, the handler still returns S_OK but sets no
        // response, so the request is not answered from the embedded files.
        if (!c.image) {
            EXPECT_TRUE(environment_.answers.empty());
            EXPECT_EQ(args.response, nullptr);
            continue;
        }
        ASSERT_EQ(environment_.answers.size(), 1u);
        const Answer& answer = environment_.answers.front();
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.reason, "OK");
        // An image may be cached for 31536000 seconds, which is 365 days of 86400 seconds.
        EXPECT_EQ(answer.headers, "Content-Type: " + c.contentType + "\r\nCache-Control: max-age=31536000");
        const std::string expected = bytesOf(*c.image);
        // Without this, a missing image would compare equal to an empty answer and the row would
        // pass.
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(answer.body == expected) << "the image's own bytes";
        EXPECT_EQ(args.response, &environment_.responseObject);
    }
    // One reference is the fake's own. A higher number would mean that the backend kept one of the
    // references it got while answering the rows above.
    EXPECT_EQ(environment_.responseObject.references, 1u) << "every response reference given back";
}

TEST_F(WebView2Test, PageMessagesReachTheDispatcherAndMessagesGoBack) {
    startAndComplete();
    ASSERT_TRUE(view_.messageReceived);
    const size_t mark = log_.size();
    receive("{\"action\":\"getNews\"}");
    // The source is the right one, so what makes the handler drop this message is that it is not a
    // string. The empty text after it is dropped as well, which leaves one dispatch in the log.
    MessageArgs notString("", false, kPageAddress);
    view_.messageReceived.get()->Invoke(&view_, &notString);
    receive("");
    // Pumped before the next step, so the deferred dispatch stands in the log ahead of the status
    // message, which is posted to the page without waiting for the loop.
    pump();
    host_->SendToPage(StatusText{"Pr\xc3\xaat"});
    EXPECT_EQ(logFrom(mark), (std::vector<std::string>{"dispatch {\"action\":\"getNews\"}",
                                                       "post {\"type\":\"status\",\"text\":\"Pr\u00eat\"}"}));
}

// Whatever else got into the view (a frame, a page it was sent to) gives no
// command: only messages from exactly the page's address are taken.
TEST_F(WebView2Test, MessagesFromAnyOtherSourceAreIgnored) {
    startAndComplete();
    ASSERT_TRUE(view_.messageReceived);
    const std::string host = "https://" + std::string(kEmbeddedAssetHost);
    // The comparison is exact here too. The bare host without its final slash is refused, although
    // it names the same site, and so is an image address on the right host.
    const std::string sources[] = {
        "about:blank",
        "about:srcdoc",
        "data:text/html,<script>chrome.webview.postMessage('x')</script>",
        "https://evil.example/",
        host,
        host + "/logo.png",
        host + "/?x",
        "http://" + std::string(kEmbeddedAssetHost) + "/",
        host + ".evil.example/",
        "",
    };
    const size_t mark = log_.size();
    for (const std::string& source : sources) receive("{\"action\":\"play\"}", source);
    pump();
    // The streamed text is evaluated only when the expectation fails, that is when the log has at
    // least one entry, so front() is not called on an empty list.
    EXPECT_TRUE(logFrom(mark).empty()) << logFrom(mark).front();
    // The same command from the page's own address gets through, which shows that the silence
    // before it was due to the sources and not to the command.
    receive("{\"action\":\"play\"}");
    pump();
    EXPECT_EQ(logFrom(mark), (std::vector<std::string>{"dispatch {\"action\":\"play\"}"}));
}

TEST_F(WebView2Test, CommandsRunFromTheMessageLoopAfterTheHandlerReturnedOneAtATime) {
    startAndComplete();
    ASSERT_TRUE(view_.messageReceived);
    // The first command runs a modal loop, as the window's move loop does:
    // the second one waits for it to end instead of running inside it.
    onDispatch_ = [this](const std::string& command) {
        if (command != "{\"action\":\"drag\"}") return;
        log_.push_back("modal loop");
        // The second command is already queued, and this nested pump takes its message out of the
        // queue. The host has to see that a command is still running and keep the new one for
        // later. It then runs within the outer pump, after this hook has returned.
        pump();
        log_.push_back("modal loop ended");
    };
    const size_t mark = log_.size();
    receive("{\"action\":\"drag\"}");
    // Written straight after the handler came back. Both of these entries stand before the first
    // dispatch in the expected log, which proves that the handler itself runs no command.
    log_.push_back("handler returned");
    receive("{\"action\":\"minimize\"}");
    log_.push_back("handler returned");
    pump();
    EXPECT_EQ(logFrom(mark),
              (std::vector<std::string>{"handler returned", "handler returned", "dispatch {\"action\":\"drag\"}",
                                        "modal loop", "modal loop ended", "dispatch {\"action\":\"minimize\"}"}));
}

TEST_F(WebView2Test, CommandsWaitingWhenTheViewCloseAreDropped) {
    startAndComplete();
    receive("{\"action\":\"close\"}");
    host_.reset();
    // Taken after the host is gone, because closing it writes an entry of its own. What is tested
    // is that the message still in the queue finds nothing left to run.
    const size_t mark = log_.size();
    pump();
    EXPECT_TRUE(logFrom(mark).empty());
}

// The main window's content as the launcher has it: the web view follows the
// window's size, DPI, visibility, position and activation.
class ViewContent final : public MainWindowContent {
public:
    // Keeps a reference only, so the host has to outlive this object; the fixture destroys the
    // window before the host.
    explicit ViewContent(WebViewHost& host) : host_(host) {}
    // Has to be filled in before the window is created, because resized() reads the DPI through it
    // and creating and showing a window already brings size messages.
    const Win32MainWindow* window = nullptr;

    void created(HWND) override {}
    void resized(const WindowGeometry::Rect& client, bool maximized) override {
        // The DPI is read on each resize, so a change of monitor reaches the band around the view
        // through the same path as a change of size.
        host_.layout(client, maximized, window->dpi());
    }
    void contentMessage(UINT, WPARAM, LPARAM) override {}
    void visibilityChanged(bool visible) override {
        // The host has no view before one is attached, hence the test for null here and in the two
        // methods below.
        if (WebView* view = host_.view()) view->setVisible(visible);
    }
    void moved() override {
        // The runtime does not notice by itself that the parent window has moved, and it needs to
        // know in order to place what it opens beside the page.
        if (WebView* view = host_.view()) view->parentMoved();
    }
    void activated() override {
        if (WebView* view = host_.view()) view->takeFocus();
    }

private:
    WebViewHost& host_;
};

class WebView2WindowTest : public WebView2Test {
protected:
    // The order is fixed by who needs whom. The chain runs first so that the host already has its
    // view, the content needs the host, and the window needs the content. The content's pointer
    // back to the window is set between construction and create(), before the first size message
    // can use it.
    void SetUp() override {
        WebView2Test::SetUp();
        startAndComplete();
        content_ = std::make_unique<ViewContent>(*host_);
        mainWindow_ = std::make_unique<Win32MainWindow>(GetModuleHandleW(nullptr), *host_, context_, content_.get());
        content_->window = mainWindow_.get();
        hwnd_ = mainWindow_->create(SW_SHOWNORMAL);
        ASSERT_NE(hwnd_, nullptr);
        pump();
    }
    void TearDown() override {
        // Destroyed while the content and the host are still alive, since closing a window sends
        // it more messages. The pump clears what was left in the queue before the base class takes
        // the fakes apart.
        mainWindow_.reset();
        pump();
        WebView2Test::TearDown();
    }

    // The entries of the log from `first` on that are one of `kept`.
    std::vector<std::string> only(size_t first, const std::vector<std::string>& kept) const {
        std::vector<std::string> found;
        for (const std::string& line : logFrom(first))
            if (std::find(kept.begin(), kept.end(), line) != kept.end()) found.push_back(line);
        return found;
    }

    // Under Wine the window manager's answers come back asynchronously: pumps
    // until the queue stays empty for a moment (at most about two seconds).
    static void settle() {
        const ULONGLONG end = GetTickCount64() + 2000;
        while (GetTickCount64() < end) {
            pump();
            // Waits on no handles, only for new messages, for up to 100 ms. A timeout means that
            // the queue stayed quiet and the window has settled; anything else sends the loop
            // round to pump again until the 2000 ms are over.
            if (MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT) == WAIT_TIMEOUT) return;
        }
    }

    std::string lastBounds() const {
        // Searched from the end, because a change of state may lay the view out more than once and
        // only the final bounds count.
        for (auto line = log_.rbegin(); line != log_.rend(); ++line)
            if (line->starts_with("bounds ")) return *line;
        return "(none)";
    }

    PatcherContext context_;
    std::unique_ptr<ViewContent> content_;
    std::unique_ptr<Win32MainWindow> mainWindow_;
    HWND hwnd_ = nullptr;
};

TEST_F(WebView2WindowTest, MinimisedHidesTheViewAndRestoredShowsItAgainAtItsBounds) {
    const size_t mark = log_.size();
    ShowWindow(hwnd_, SW_MINIMIZE);
    settle();
    ASSERT_TRUE(IsIconic(hwnd_));
    // The whole list is compared, so a view hidden twice would fail as well as one not hidden at
    // all.
    EXPECT_EQ(only(mark, {"visible", "invisible"}), (std::vector<std::string>{"invisible"}));
    ShowWindow(hwnd_, SW_RESTORE);
    settle();
    EXPECT_EQ(only(mark, {"visible", "invisible"}), (std::vector<std::string>{"invisible", "visible"}));
    RECT client{};
    GetClientRect(hwnd_, &client);
    // Worked out from the client area as it is now instead of a fixed size, since the window
    // manager decides what the restored window measures.
    const std::string restored =
        "bounds 6,6," + std::to_string(client.right - 6) + "," + std::to_string(client.bottom - 6);
    EXPECT_EQ(lastBounds(), restored);
    const size_t shown = log_.size();
    ShowWindow(hwnd_, SW_MAXIMIZE);
    ShowWindow(hwnd_, SW_RESTORE);
    settle();
    EXPECT_TRUE(only(shown, {"visible", "invisible"}).empty()) << "only a minimised window is hidden";
}

TEST_F(WebView2WindowTest, MovesAndActivationsReachTheController) {
    const size_t mark = log_.size();
    // The zero size is ignored because of SWP_NOSIZE. SWP_NOACTIVATE keeps the move from
    // activating the window, so no focus entry may turn up beside the one for the move.
    SetWindowPos(hwnd_, nullptr, 40, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    settle();
    EXPECT_EQ(only(mark, {"parent moved", "focus"}), (std::vector<std::string>{"parent moved"}));
    // Which activations take the focus is activationTakesFocus's table: here the
    // window manager may activate the window for real at any moment.
    const size_t activated = log_.size();
    // Sent and not posted, so the window procedure and the content have run by the time the log is
    // read and no pump is needed.
    SendMessageW(hwnd_, WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 0), 0);
    // The default handling's focus can activate the window for real once more.
    const std::vector<std::string> focus = only(activated, {"parent moved", "focus"});
    // One entry or several are accepted, but not none. The filter also lets "parent moved"
    // through, so an activation wrongly reported as a move would fail in the loop below.
    ASSERT_FALSE(focus.empty());
    for (const std::string& line : focus) EXPECT_EQ(line, "focus");
}

TEST_F(WebView2WindowTest, ADpiChangeTakesTheSuggestedRectangleAndScalesTheBand) {
    // What the platform sends on a move to a monitor at 150 %.
    RECT suggested{50, 40, 50 + 1500, 40 + 960};
    ASSERT_TRUE(PostMessageW(hwnd_, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)));
    settle();
    RECT now{};
    GetWindowRect(hwnd_, &now);
    EXPECT_EQ(now.left, 50);
    EXPECT_EQ(now.top, 40);
    EXPECT_EQ(now.right, 1550);
    EXPECT_EQ(now.bottom, 1000);
    // 144 / 96 = 1.5, so the band is 6 x 1.5 = 9 pixels. The suggested window is 1500x960 and all
    // of it is client area, which gives 1500 - 9 = 1491 and 960 - 9 = 951.
    EXPECT_EQ(lastBounds(), "bounds 9,9,1491,951") << "a band of 6 device-independent pixels";
    ShowWindow(hwnd_, SW_MAXIMIZE);
    settle();
    RECT client{};
    GetClientRect(hwnd_, &client);
    // A maximised window cannot be resized by its edges, so the band is gone and the view fills
    // the client area from 0,0.
    EXPECT_EQ(lastBounds(), "bounds 0,0," + std::to_string(client.right) + "," + std::to_string(client.bottom));
}

TEST_F(WebView2Test, NavigationSendsOptionsBeforeTheRunAndAReloadWhileBusyStartsNoSecondRun) {
    startAndComplete();
    const size_t mark = log_.size();
    completeNavigation();
    // The options come first, so the page has them before a run can report anything to it. The run
    // shows as started only; its job waits in runs_.
    EXPECT_EQ(logFrom(mark), (std::vector<std::string>{kOptions, "update run started"}));
    EXPECT_TRUE(runService_.busy());

    const size_t reload = log_.size();
    // The page has lost its state with the reload and gets the options again, but the service is
    // still busy, so no second job is handed over.
    completeNavigation();  // the run has not ended
    EXPECT_EQ(logFrom(reload), (std::vector<std::string>{kOptions}));

    // Checked before front() is used, and it confirms that the reload added no job.
    ASSERT_EQ(runs_.size(), 1u);
    runs_.front()();  // the run ends
    EXPECT_FALSE(runService_.busy());
    // The mark is taken after the job has run, because the job writes its own entry to the log.
    const size_t later = log_.size();
    completeNavigation();  // a reload once the run is over gives the page its state back, runs nothing
    // The service is free again at this point, so it is the host that remembers having started its
    // run and does not ask for another.
    EXPECT_EQ(logFrom(later), (std::vector<std::string>{kOptions}));
    EXPECT_EQ(runs_.size(), 1u);
}

TEST_F(WebView2Test, ClosingTheViewClosesTheController) {
    startAndComplete();
    host_.reset();
    EXPECT_EQ(log_.back(), "close");
}

// The launcher's fallback view takes over when the view's process has ended,
// not when a page is slow or a frame's process ended.
TEST_F(WebView2Test, AnEndedProcessIsReportedASlowOneIsNot) {
    startAndComplete();
    ASSERT_TRUE(view_.processFailed) << "no process failure handler";
    // Only the end of the browser process or of the page's own render process leaves the view with
    // nothing to show. An unresponsive process may recover, and a frame's process takes only that
    // frame with it.
    const struct {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind;
        int lost;
    } cases[] = {
        {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, 0},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED, 0},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 1},
        {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1},
    };
    for (const auto& c : cases) {
        // Set back for each row, so the count tells what this one kind of failure did and does not
        // depend on the order of the table.
        processesLost_ = 0;
        ProcessFailedArgs args(c.kind);
        view_.processFailed.get()->Invoke(&view_, &args);
        EXPECT_EQ(processesLost_, c.lost) << "kind " << static_cast<int>(c.kind);
    }
}

struct FailureCase {
    // Used twice: play() compares it with its own strings to choose where the chain breaks, and it
    // becomes the name of the test. A new row needs a matching branch in play(); without one the
    // whole chain succeeds and the test fails for want of a failure.
    const char* name;
    WebView2Failure::Step step;
    HRESULT code;
};

class WebView2FailureTest : public WebView2Test, public testing::WithParamInterface<FailureCase> {
protected:
    // Plays the chain up to the failing step.
    void play(const std::string& name) {
        // These first three cases are prepared before start(), because the fakes return the codes
        // while the chain is running. The others are played through the arguments of a completion.
        if (name == "loader call refused") loader_.callResult = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        if (name == "controller call refused") environment_.controllerResult = E_ACCESSDENIED;
        if (name == "no web view") controller_.viewResult = E_UNEXPECTED;
        start();
        if (name == "loader call refused") return;
        if (name == "environment failed") return completeEnvironment(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
        // A success code with no object behind it. The backend has to treat it as a failure of
        // this step and not go on with the null pointer; the table expects E_POINTER for it.
        if (name == "no environment") return completeEnvironment(S_OK, nullptr);
        completeEnvironment(S_OK, &environment_);
        // The refusal came back while the environment was being completed, so there is no
        // controller completion left to play.
        if (name == "controller call refused") return;
        if (name == "controller failed") return completeController(E_ABORT, nullptr);
        if (name == "no controller") return completeController(S_OK, nullptr);
        // Reached by the "no web view" case: the controller arrives in order, but asking it for
        // its view returns the code set above. That still counts as a failure of the controller
        // step.
        completeController(S_OK, &controller_);
    }
};

TEST_P(WebView2FailureTest, CreationFailingAtEachStepIsReportedOnceAndNothingIsAttached) {
    const FailureCase& c = GetParam();
    play(c.name);
    // Stops the test here if no failure was reported, because the lines below read through the
    // optional.
    ASSERT_TRUE(failure_.has_value());
    EXPECT_EQ(failure_->step, c.step);
    EXPECT_EQ(failure_->code, c.code);
    EXPECT_EQ(host_->view(), nullptr);
    // The failure must not be followed or preceded by a ready call, which would hand the launcher
    // a view and an error at the same time.
    for (const std::string& line : log_) EXPECT_NE(line, "ready");
}

INSTANTIATE_TEST_SUITE_P(Steps, WebView2FailureTest,
                         testing::Values(FailureCase{"loader call refused", WebView2Failure::Step::Environment,
                                                     HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
                                         FailureCase{"environment failed", WebView2Failure::Step::Environment,
                                                     HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
                                         FailureCase{"no environment", WebView2Failure::Step::Environment, E_POINTER},
                                         FailureCase{"controller call refused", WebView2Failure::Step::Controller,
                                                     E_ACCESSDENIED},
                                         FailureCase{"controller failed", WebView2Failure::Step::Controller, E_ABORT},
                                         FailureCase{"no controller", WebView2Failure::Step::Controller, E_POINTER},
                                         FailureCase{"no web view", WebView2Failure::Step::Controller, E_UNEXPECTED}),
                         [](const testing::TestParamInfo<FailureCase>& step) {
                             std::string name = step.param.name;
                             // GoogleTest accepts only letters, digits and underscores in the name
                             // of a parameterised test, so "no web view" becomes no_web_view. The
                             // copy is changed, while the parameter keeps the spaces that play()
                             // compares with.
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

}  // namespace
