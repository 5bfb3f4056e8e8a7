// The WebView2 backend with the portable host, against fakes of the platform's
// objects built on the SDK's own header: the creation chain, the resource
// answers, the message bridge, the navigation completion and each failure.

#include <windows.h>

#include <gtest/gtest.h>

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
#include "ui/run_service.h"
#include "webview2_fakes.h"

namespace {

// What the view is given for the options message of the fixture's parts.
const std::string kOptions = "post " + wideToUtf8(pageJson(OptionsPage{}));

using namespace WebView2Fakes;

// What the fake loader does with the environment request.
struct LoaderPlay {
    HRESULT callResult = S_OK;  // what CreateCoreWebView2EnvironmentWithOptions returns
    bool keepHandler = true;    // the completion comes later, from the test
};

class WebView2Test;
WebView2Test* current = nullptr;

class WebView2Test : public testing::Test {
protected:
    void SetUp() override { current = this; }
    void TearDown() override {
        host_.reset();
        // The handlers hold references to the fakes: given back while all live.
        view_.resourceRequested.reset();
        view_.messageReceived.reset();
        view_.navigationCompleted.reset();
        view_.navigationStarting.reset();
        view_.newWindowRequested.reset();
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
        self.browserFolder_ = browserFolder ? std::wstring(browserFolder) : L"(none)";
        self.userDataFolder_ = userDataFolder ? std::wstring(userDataFolder) : L"(none)";
        self.options_ = options;
        if (FAILED(self.loader_.callResult)) return self.loader_.callResult;
        if (self.loader_.keepHandler) self.environmentCompleted_.keep(handler);
        return S_OK;
    }

    // Starts the chain the way the launcher does, the host attaching the view.
    void start() {
        WebViewHostParts parts = embeddedPageParts();
        parts.dispatch = [this](const WideString& command) { log_.push_back("dispatch " + wideToUtf8(command)); };
        parts.optionsMessage = [] { return OptionsPage{}; };
        parts.startUpdate = [this] { return started(runService_.start(RunKind::Update)); };
        host_ = std::make_unique<WebViewHost>(parts);

        WebView2Creation creation;
        creation.window = window_;
        creation.userDataFolder = L"C:\\Games\\Korvale\\WebView2Data";
        creation.createEnvironment = &WebView2Test::fakeLoader;
        creation.background = RGB(13, 20, 38);
        creation.ready = [this](std::unique_ptr<WebView> view) {
            log_.push_back("ready");
            host_->attach(std::move(view), {0, 0, 1280, 800}, false);
        };
        creation.failed = [this](const WebView2Failure& failure) { failure_ = failure; };
        creation.processFailed = [this] { ++processesLost_; };
        createWebView2(std::move(creation));
    }

    void completeEnvironment(HRESULT code, ICoreWebView2Environment* environment) {
        ASSERT_TRUE(environmentCompleted_) << "no environment completion handler was given";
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
        ASSERT_NE(host_->view(), nullptr);
    }

    void completeNavigation() {
        ASSERT_TRUE(view_.navigationCompleted);
        NavigationArgs args;
        view_.navigationCompleted.get()->Invoke(&view_, &args);
    }

    std::vector<std::string> logFrom(size_t first) const {
        return std::vector<std::string>(log_.begin() + static_cast<std::ptrdiff_t>(first), log_.end());
    }

    std::vector<std::string> log_;
    // A started run stays in progress until the test runs its job.
    std::vector<std::function<void()>> runs_;
    RunService runService_{std::make_shared<EventQueue>(),
                           [this](RunKind, UiChannel&, std::stop_token, VerificationMemory&) -> RunResult {
                               log_.push_back("update run ran");
                               return UpdateOutcome::Updated;
                           },
                           [this](std::function<void()> job) {
                               log_.push_back("update run started");
                               runs_.push_back(std::move(job));
                           }};
    HWND window_ = reinterpret_cast<HWND>(static_cast<INT_PTR>(0x4242));
    LoaderPlay loader_;
    std::wstring browserFolder_;
    std::wstring userDataFolder_;
    ICoreWebView2EnvironmentOptions* options_ = reinterpret_cast<ICoreWebView2EnvironmentOptions*>(1);
    Held<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> environmentCompleted_;
    View view_{log_};
    Controller controller_{log_, view_};
    Environment environment_{log_};
    std::unique_ptr<WebViewHost> host_;
    std::optional<WebView2Failure> failure_;
    int processesLost_ = 0;
};

TEST_F(WebView2Test, CreationChainRunsInOrderAndLoadsThePageInUtf16) {
    startAndComplete();
    EXPECT_FALSE(failure_.has_value());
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
        "navigate",
    };
    EXPECT_EQ(log_, expected);
    EXPECT_EQ(browserFolder_, L"(none)") << "no browser folder: the installed runtime";
    EXPECT_EQ(userDataFolder_, L"C:\\Games\\Korvale\\WebView2Data");
    EXPECT_EQ(options_, nullptr);
    EXPECT_EQ(environment_.parentWindow, window_);

    const WideString page = utf8ToWide(EmbeddedAssets::pageText());
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(view_.page.size(), page.size());
    EXPECT_TRUE(std::equal(page.begin(), page.end(), view_.page.begin(),
                           [](char16_t a, wchar_t b) { return static_cast<wchar_t>(a) == b; }));
}

TEST_F(WebView2Test, ViewIsAnApplicationNotABrowser) {
    startAndComplete();
    EXPECT_EQ(view_.settings.contextMenus, FALSE);
    EXPECT_EQ(view_.settings.acceleratorKeys, FALSE);
    EXPECT_EQ(view_.settings.zoom, FALSE);
    // The page's own background (#0d1426), opaque.
    EXPECT_EQ(controller_.background.A, 255);
    EXPECT_EQ(controller_.background.R, 13);
    EXPECT_EQ(controller_.background.G, 20);
    EXPECT_EQ(controller_.background.B, 38);
}

TEST_F(WebView2Test, ViewShowsOnlyThePageLoadedFromText) {
    startAndComplete();
    ASSERT_TRUE(view_.navigationStarting);
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"about:blank", true},
        {"data:text/html;charset=utf-8;base64,PGh0bWw+", true},
        {"https://evil.example/", false},
        {"http://127.0.0.1/", false},
        {"file:///C:/Users/player/Desktop/page.html", false},
        {"https://assets.korvale.invalid/logo.png", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        NavigationStartingArgs args(c.address);
        view_.navigationStarting.get()->Invoke(&view_, &args);
        EXPECT_EQ(args.cancelled, c.allowed ? FALSE : TRUE);
    }
    ASSERT_TRUE(view_.newWindowRequested);
    NewWindowArgs newWindow;
    view_.newWindowRequested.get()->Invoke(&view_, &newWindow);
    EXPECT_EQ(newWindow.handled, TRUE) << "no new window: links go through the page's own command";
}

TEST_F(WebView2Test, ResourceAnswers) {
    startAndComplete();
    ASSERT_TRUE(view_.resourceRequested);
    const std::string host = "https://" + std::string(kEmbeddedAssetHost);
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
    const Case cases[] = {
        {"query and fragment ignored", host + "/logo.png?v=2#x", "logo.png", "image/png"},
        {"last segment counts", host + "/img/logo.png", "logo.png", "image/png"},
        {"jpeg", host + "/background.jpg", "background.jpg", "image/jpeg"},
        {"names are case-sensitive", host + "/Logo.png", std::nullopt, ""},
        {"root", host + "/", std::nullopt, ""},
        {"another host", "https://korvale.example/logo.png", std::nullopt, ""},
        {"host as a prefix of another", host + ".example.com/logo.png", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        environment_.answers.clear();
        ResourceRequestedArgs args(c.address);
        EXPECT_EQ(view_.resourceRequested.get()->Invoke(&view_, &args), S_OK);
        if (!c.image) {
            EXPECT_TRUE(environment_.answers.empty());
            EXPECT_EQ(args.response, nullptr);
            continue;
        }
        ASSERT_EQ(environment_.answers.size(), 1u);
        const Answer& answer = environment_.answers.front();
        EXPECT_EQ(answer.status, 200);
        EXPECT_EQ(answer.reason, "OK");
        EXPECT_EQ(answer.headers, "Content-Type: " + c.contentType + "\r\nCache-Control: max-age=31536000");
        const std::string expected = bytesOf(*c.image);
        ASSERT_FALSE(expected.empty());
        EXPECT_TRUE(answer.body == expected) << "the image's own bytes";
        EXPECT_EQ(args.response, &environment_.responseObject);
    }
    EXPECT_EQ(environment_.responseObject.references, 1u) << "every response reference given back";
}

TEST_F(WebView2Test, PageMessagesReachTheDispatcherAndMessagesGoBack) {
    startAndComplete();
    ASSERT_TRUE(view_.messageReceived);
    const size_t mark = log_.size();
    MessageArgs command("{\"action\":\"getNews\"}", true);
    view_.messageReceived.get()->Invoke(&view_, &command);
    MessageArgs notString("", false);
    view_.messageReceived.get()->Invoke(&view_, &notString);
    MessageArgs empty("", true);
    view_.messageReceived.get()->Invoke(&view_, &empty);
    host_->SendToPage(StatusText{"Pr\xc3\xaat"});
    EXPECT_EQ(logFrom(mark), (std::vector<std::string>{"dispatch {\"action\":\"getNews\"}",
                                                       "post {\"type\":\"status\",\"text\":\"Pr\u00eat\"}"}));
}

TEST_F(WebView2Test, NavigationSendsOptionsBeforeTheRunAndAReloadWhileBusyStartsNoSecondRun) {
    startAndComplete();
    const size_t mark = log_.size();
    completeNavigation();
    EXPECT_EQ(logFrom(mark), (std::vector<std::string>{kOptions, "update run started"}));
    EXPECT_TRUE(runService_.busy());

    const size_t reload = log_.size();
    completeNavigation();  // the run has not ended
    EXPECT_EQ(logFrom(reload), (std::vector<std::string>{kOptions}));

    ASSERT_EQ(runs_.size(), 1u);
    runs_.front()();  // the run ends
    EXPECT_FALSE(runService_.busy());
    const size_t later = log_.size();
    completeNavigation();  // a reload once the run is over gives the page its state back, runs nothing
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
        processesLost_ = 0;
        ProcessFailedArgs args(c.kind);
        view_.processFailed.get()->Invoke(&view_, &args);
        EXPECT_EQ(processesLost_, c.lost) << "kind " << static_cast<int>(c.kind);
    }
}

struct FailureCase {
    const char* name;
    WebView2Failure::Step step;
    HRESULT code;
};

class WebView2FailureTest : public WebView2Test, public testing::WithParamInterface<FailureCase> {
protected:
    // Plays the chain up to the failing step.
    void play(const std::string& name) {
        if (name == "loader call refused") loader_.callResult = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        if (name == "controller call refused") environment_.controllerResult = E_ACCESSDENIED;
        if (name == "no web view") controller_.viewResult = E_UNEXPECTED;
        start();
        if (name == "loader call refused") return;
        if (name == "environment failed") return completeEnvironment(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
        if (name == "no environment") return completeEnvironment(S_OK, nullptr);
        completeEnvironment(S_OK, &environment_);
        if (name == "controller call refused") return;
        if (name == "controller failed") return completeController(E_ABORT, nullptr);
        if (name == "no controller") return completeController(S_OK, nullptr);
        completeController(S_OK, &controller_);
    }
};

TEST_P(WebView2FailureTest, CreationFailingAtEachStepIsReportedOnceAndNothingIsAttached) {
    const FailureCase& c = GetParam();
    play(c.name);
    ASSERT_TRUE(failure_.has_value());
    EXPECT_EQ(failure_->step, c.step);
    EXPECT_EQ(failure_->code, c.code);
    EXPECT_EQ(host_->view(), nullptr);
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
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

TEST(WebView2FailureText, SaysWhatIsNeededWhereToGetItAndTheStep) {
    const std::string text =
        wideToUtf8(webView2FailureText({WebView2Failure::Step::Environment, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}));
    EXPECT_NE(text.find("runtime Microsoft Edge WebView2"), std::string::npos);
    EXPECT_NE(text.find("https://developer.microsoft.com/microsoft-edge/webview2/"), std::string::npos);
    EXPECT_NE(text.find("environnement"), std::string::npos);
    EXPECT_NE(text.find("0x80070002"), std::string::npos);
    for (unsigned char ch : text) EXPECT_LT(ch, 0x80) << "the program's texts carry no accents";
}

}  // namespace
