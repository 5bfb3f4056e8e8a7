/*
 * Drives the web view host through a fake view and checks the order of its calls, the routing of
 * messages and when a page load starts an update run. The fake view, the dispatch function and the
 * run bodies write to one shared log, so a test compares a single ordered list. Started runs are
 * kept in held instead of on threads, and the gate stays closed until finishRuns plays them. A
 * test builds the host, attaches the view, then calls navigated to act as a completed load, often
 * clearing the log first to see one step alone.
 */
#include "ui/web_view_host.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/event_queue.h"
#include "ui/run_service.h"

namespace {

using WindowGeometry::Rect;

// Records what the host asks of the web view, in order, and lets the test
// play the platform's part (requests, page messages, completed loads).
class FakeWebView final : public WebView {
public:
    // Keeps a reference to the fixture's log, which outlives the view because the host owning the
    // view is a local of the test body.
    explicit FakeWebView(std::vector<std::string>& log) : log_(log) {}

    // The log records only that bounds were set, for order; the rectangles are kept apart so tests
    // can compare their values.
    void setBounds(const Rect& client, const Rect& bounds) override {
        lastClient = client;
        lastBounds = bounds;
        log_.push_back("bounds");
    }
    void addResourceFilter(std::string_view host, ResourceHandler handler) override {
        log_.push_back("filter " + std::string(host));
        resources = std::move(handler);
    }
    // This handler and the navigation handler are stored without a log entry, so the expected logs
    // do not fix the moment they are set.
    void setMessageHandler(MessageHandler handler) override { messages = std::move(handler); }
    void setNavigationHandler(NavigationHandler handler) override { navigated = std::move(handler); }
    void navigateToString(std::string_view pageText) override { log_.push_back("navigate " + std::string(pageText)); }
    // Converted to UTF-8 so the log can be compared with ordinary strings. The "page " prefix
    // tells these entries from commands going the other way, logged as "dispatch ".
    void postMessageAsString(const WideString& text) override { log_.push_back("page " + wideToUtf8(text)); }

    // The host has filled these three by the time attach returns; tests then call them in the
    // platform's place.
    ResourceHandler resources;
    MessageHandler messages;
    NavigationHandler navigated;
    Rect lastClient;
    Rect lastBounds;

private:
    std::vector<std::string>& log_;
};

// At namespace scope because spans handed to the host point into it. The resource test compares
// the address, so the host must pass these bytes on without copying them.
const unsigned char kLogoBytes[] = {0x89, 'P', 'N', 'G'};

// What the view is given for the options message of the fixture's parts.
const std::string kOptions = "page " + wideToUtf8(pageJson(OptionsPage{}));

class WebViewHostTest : public testing::Test {
protected:
    // The functions capture the fixture, so a host built from these parts must not outlive it.
    WebViewHostParts parts() {
        WebViewHostParts p;
        p.pageText = "<html>page</html>";
        p.assetHost = "assets.korvale.invalid";
        // The return type is spelled out because the two returns, an array and empty braces, give
        // the compiler nothing common to deduce. An empty span stands for an asset whose bytes are
        // not held.
        p.assetBytes = [](const AssetRow& row) -> std::span<const unsigned char> {
            if (row.name == "logo.png") return kLogoBytes;
            return {};
        };
        p.dispatch = [this](const WideString& command) { log.push_back("dispatch " + wideToUtf8(command)); };
        // Has to give the same default page that kOptions is made from, or the expected logs would
        // not match.
        p.optionsMessage = [] { return OptionsPage{}; };
        // Uses the same service the tests start runs on directly, so both compete for one gate.
        p.startUpdate = [this] { return started(runs.start(RunKind::Update)); };
        return p;
    }

    FakeWebView& attach(WebViewHost& host, bool maximized = false) {
        auto view = std::make_unique<FakeWebView>(log);
        // The reference is taken before the pointer is moved. Moving it changes the owner, not the
        // object, so the reference stays valid as long as the host keeps the view.
        FakeWebView& fake = *view;
        host.attach(std::move(view), {0, 0, 1280, 800}, maximized);
        return fake;
    }

    // The runs the service started, held until finishRuns() plays their threads.
    void finishRuns() {
        // The jobs are moved out first: one that started another run would add to held, and
        // growing the vector being looped over would break the loop. Such a new run waits for the
        // next call.
        auto jobs = std::move(held);
        held.clear();
        for (auto& job : jobs) job();
    }

    std::vector<std::string> log;
    // Read at each start, so a test can let one start fail and the next succeed.
    bool failThreadStart = false;
    std::vector<std::function<void()>> held;
    // Declared after the members its functions use, so it is built after them and destroyed before
    // them.
    RunService runs{std::make_shared<EventQueue>(),
                    [this](RunKind kind, UiChannel&, std::stop_token, VerificationMemory&) -> RunResult {
                        // Logged when the job is played, not when the run is started, so the entry
                        // appears only after finishRuns.
                        log.push_back(kind == RunKind::Update ? "update run" : "check run");
                        return UpdateOutcome::Updated;
                    },
                    [this](std::function<void()> job) {
                        if (failThreadStart) throw std::runtime_error("no thread");
                        held.push_back(std::move(job));
                    }};
};

// The filter has to be in place before the page loads, since the page may ask for its assets at
// once.
TEST_F(WebViewHostTest, AttachFiltersTheAssetHostAndSetsBoundsBeforeLoadingThePageOnce) {
    WebViewHost host(parts());
    FakeWebView& view = attach(host);
    EXPECT_EQ(log, (std::vector<std::string>{"filter assets.korvale.invalid", "bounds", "navigate <html>page</html>"}));
    // A band of 6 pixels is left on each side: 1280 - 6 = 1274 and 800 - 6 = 794.
    EXPECT_EQ(view.lastBounds, (Rect{6, 6, 1274, 794}));
}

TEST_F(WebViewHostTest, LayoutCoversTheWholeClientAreaWhenMaximised) {
    WebViewHost host(parts());
    FakeWebView& view = attach(host, true);
    EXPECT_EQ(view.lastBounds, (Rect{0, 0, 1280, 800}));
    host.layout({0, 0, 1500, 900}, false);
    EXPECT_EQ(view.lastBounds, (Rect{6, 6, 1494, 894}));
}

// The query and fragment are cut off before the name is looked up, and the name is matched with
// its case: Logo.png finds nothing.
TEST_F(WebViewHostTest, ResourceFilterAnswersFromTheProgramsBytes) {
    WebViewHost host(parts());
    FakeWebView& view = attach(host);
    const auto logo = view.resources("https://assets.korvale.invalid/logo.png?v=2#x");
    ASSERT_TRUE(logo.has_value());
    EXPECT_EQ(logo->body.data(), kLogoBytes);
    EXPECT_EQ(logo->contentType, "image/png");
    EXPECT_FALSE(view.resources("https://assets.korvale.invalid/panel.png").has_value());  // no bytes held
    EXPECT_FALSE(view.resources("https://assets.korvale.invalid/Logo.png").has_value());
}

// A message sent without a view leaves no trace and does no harm. After attach, messages go out at
// once, even though no load has completed yet.
TEST_F(WebViewHostTest, PageMessagesBeforeTheViewExistAreDropped) {
    WebViewHost host(parts());
    host.SendToPage(WindowState{false});
    EXPECT_TRUE(log.empty());
    attach(host);
    log.clear();
    host.SendToPage(StatusText{"x"});
    EXPECT_EQ(log, (std::vector<std::string>{"page {\"type\":\"status\",\"text\":\"x\"}"}));
}

TEST_F(WebViewHostTest, PageCommandsGoToTheDispatcherAndEmptyTextIsIgnored) {
    WebViewHost host(parts());
    FakeWebView& view = attach(host);
    log.clear();
    view.messages(u"{\"action\":\"play\"}");
    view.messages(u"");
    EXPECT_EQ(log, (std::vector<std::string>{"dispatch {\"action\":\"play\"}"}));
}

TEST_F(WebViewHostTest, CompletedLoadSendsOptionsThenStartsOneRunThroughTheGate) {
    WebViewHost host(parts());
    FakeWebView& view = attach(host);
    log.clear();
    view.navigated();
    // The run has already been started here, but its job is held, so only the options message is
    // in the log.
    EXPECT_EQ(log, (std::vector<std::string>{kOptions}));
    EXPECT_TRUE(runs.busy());
    finishRuns();
    EXPECT_EQ(log.back(), "update run");
    EXPECT_FALSE(runs.busy());
}

// The second load still gets the options and the last status, so the page is not left blank while
// the run goes on.
TEST_F(WebViewHostTest, ReloadWhileARunIsInProgressStartsNoSecondRun) {
    WebViewHost host(parts());
    FakeWebView& view = attach(host);
    view.navigated();
    host.SendToPage(StatusText{"3 fichier(s) a telecharger..."});
    log.clear();
    view.navigated();  // the run has not ended: the gate is still closed
    EXPECT_EQ(log, (std::vector<std::string>{kOptions,
                                             "page {\"type\":\"status\",\"text\":\"3 fichier(s) a telecharger...\"}"}));
    EXPECT_EQ(held.size(), 1u);
}

// The gate is shared by all kinds of run: a check already holding it makes the load's update start
// fail, and the page gets its options all the same.
TEST_F(WebViewHostTest, ReloadWhileACheckRunHoldsTheGateStartsNothing) {
    WebViewHost host(parts());
    FakeWebView& view = attach(host);
    ASSERT_TRUE(started(runs.start(RunKind::Verify)));
    log.clear();
    view.navigated();
    EXPECT_EQ(log, (std::vector<std::string>{kOptions}));
    EXPECT_EQ(held.size(), 1u);
}

// The host keeps the latest message of some kinds and replays them in a fixed order, not in the
// order sent: the window state goes in last and comes out first. Of two server states only the
// later returns. Check results, news and the saved-options answer are not replayed.
TEST_F(WebViewHostTest, AReloadGivesThePageBackWhatItShowedAndStartsNoNewRun) {
    WebViewHost host(parts());
    FakeWebView& view = attach(host);
    view.navigated();
    const PageMessage messages[] = {
        ServerReach{false},
        StatusText{"Connexion au serveur de patch..."},
        ServerReach{true},
        VersionPair{4, 5},
        ProgressUpdate{{100, 10, 10, 0, "a", 1, 1}},
        StatusText{"Pret a jouer."},
        CheckFinished{},
        CheckFailed{CheckMode::Verify, "serveur injoignable"},
        NewsArrived{"{}"},
        OptionsSaved{true},
        ReadyFlag{true},
        WindowState{true},
    };
    for (const PageMessage& message : messages) host.SendToPage(message);
    // Opens the gate again, so the missing second run must come from the host remembering that it
    // already started one.
    finishRuns();  // the run has ended
    log.clear();
    view.navigated();
    EXPECT_EQ(log, (std::vector<std::string>{
                       kOptions,
                       "page {\"type\":\"window\",\"maximized\":true}",
                       "page {\"type\":\"server\",\"online\":true}",
                       "page {\"type\":\"versions\",\"current\":4,\"latest\":5}",
                       "page {\"type\":\"status\",\"text\":\"Pret a jouer.\"}",
                       "page {\"type\":\"progress\",\"percent\":100,\"downloadedBytes\":10,\"totalBytes\":10,"
                       "\"speedBps\":0,\"currentFile\":\"a\",\"fileIndex\":1,\"fileCount\":1}",
                       "page {\"type\":\"ready\",\"canPlay\":true}",
                   }));
    EXPECT_TRUE(held.empty()) << "a reload started another run";
    EXPECT_FALSE(runs.busy());
}

TEST_F(WebViewHostTest, AReloadDuringARunThePageAskedForLeavesOutTheLastRunsEnd) {
    WebViewHost host(parts());
    FakeWebView& view = attach(host);
    view.navigated();
    host.SendToPage(StatusText{"Serveur de patch injoignable."});
    host.SendToPage(ReadyFlag{false});
    finishRuns();
    ASSERT_TRUE(started(runs.start(RunKind::Update)));  // the page's retry
    // The test started this run on the service directly, so the host has to be told. This is what
    // makes it forget the earlier ready message; otherwise the reload would replay canPlay false
    // in the middle of the run.
    host.runStarted();
    host.SendToPage(StatusText{"Connexion au serveur de patch..."});
    log.clear();
    view.navigated();  // no "Reessayer" while the run goes on
    EXPECT_EQ(log, (std::vector<std::string>{
                       kOptions, "page {\"type\":\"status\",\"text\":\"Connexion au serveur de patch...\"}"}));
    host.SendToPage(ReadyFlag{true});
    finishRuns();
    log.clear();
    view.navigated();
    EXPECT_EQ(log.back(), "page {\"type\":\"ready\",\"canPlay\":true}");
}

// A start that fails must neither keep the gate closed nor count as the one automatic run, so the
// next load tries again.
TEST_F(WebViewHostTest, RunThatCannotBeStartedOpensTheGate) {
    failThreadStart = true;
    WebViewHost host(parts());
    FakeWebView& view = attach(host);
    view.navigated();
    EXPECT_FALSE(runs.busy());
    failThreadStart = false;
    log.clear();
    view.navigated();
    finishRuns();
    EXPECT_EQ(log.back(), "update run");
}

}  // namespace
