/*
 * Drives the page's JSON commands through the dispatcher and checks what the host does in answer.
 * Window calls, opened links, error boxes and runs are recorded in one shared list, messages to
 * the page in another, and status lines come back through the event channel. A run's job is kept
 * instead of being given a thread, so the run gate stays shut until the test plays it. Tests send
 * a command with dispatch(), play the kept jobs with finishRuns(), and set the ready flag that
 * play and retry depend on with allowPlay().
 */
#include "ui/page_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "ui/event_queue.h"
#include "ui/run_service.h"

namespace {

using Calls = std::vector<std::string>;

// rfind with start position 0 can match only at the very beginning, so the rest of a long text is
// not searched.
bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

class RecordingPage : public PageSink {
public:
    // The message is kept as the UTF-8 form of its JSON, so that expectations can be written as
    // ordinary narrow string literals.
    void SendToPage(const PageMessage& message) override { sent.push_back(wideToUtf8(pageJson(message))); }
    void runStarted() override { ++runsStarted; }
    std::vector<std::string> sent;
    int runsStarted = 0;
};

// The window's part, the link opener and the message box all record into one
// list of calls, in order.
class RecordingControls : public WindowControls {
public:
    explicit RecordingControls(Calls& calls) : calls_(calls) {}
    void drag() override { calls_.push_back("windowDrag"); }
    void minimize() override { calls_.push_back("windowMinimize"); }
    void maximize() override { calls_.push_back("windowMaximize"); }
    void close() override { calls_.push_back("windowClose"); }
    void quit() override { calls_.push_back("quit"); }

private:
    // A reference to the fixture's list, not a list of its own: that is what keeps the order
    // across the different recorders. The list has to outlive the recorder.
    Calls& calls_;
};

class RecordingLinks : public LinkOpener {
public:
    explicit RecordingLinks(Calls& calls) : calls_(calls) {}
    void open(std::u16string_view address) override { calls_.push_back("open:" + wideToUtf8(address)); }

private:
    Calls& calls_;
};

class RecordingBox : public ErrorMessageBox {
public:
    explicit RecordingBox(Calls& calls) : calls_(calls) {}
    // The title is dropped; the text gets the prefix "error:" to tell it from the other entries in
    // the shared list.
    void showError(const WideString&, const WideString& text) override {
        calls_.push_back("error:" + wideToUtf8(text));
    }

private:
    Calls& calls_;
};

// The dispatcher over the one set of launcher actions, with a run service whose
// runs wait until the test plays their threads.
class PageCommandsTest : public ::testing::Test {
protected:
    // Goes through the real message handler, the one the dispatcher was given. It also sends a
    // ready message to the page, so a test that counts page.sent has to allow for it.
    void allowPlay(bool allowed) { messages.handle(UiEvent{ReadyFlag{allowed}}); }
    // The calls one command made, then the status lines it posted.
    Calls dispatch(const std::u16string& command) {
        // Cleared first, so that the result holds the effects of this command alone.
        calls.clear();
        dispatcher.Dispatch(command);
        Calls made = calls;
        // Status lines travel by the channel, not the shared list, so they are put last whatever
        // their real order among the calls was. Answers sent straight to the page are not in the
        // result; they are in page.sent.
        for (const std::string& line : statusesPosted()) made.push_back("status:" + line);
        return made;
    }

    // Plays the threads the service started; the runs they carried out.
    Calls finishRuns() {
        calls.clear();
        // The jobs are moved out before they are played, so a job that started another run would
        // add to held without disturbing this loop. The clear() is needed because a moved-from
        // vector is only guaranteed to be valid, not empty.
        auto jobs = std::move(held);
        held.clear();
        for (auto& job : jobs) job();
        return calls;
    }

    // The status lines posted to the host's channel so far.
    Calls statusesPosted() {
        Calls lines;
        // Empties the channel: a zero wait takes what is there and stops at the first miss. Items
        // other than status lines, such as the RunEnded of an earlier run, are taken out and
        // dropped, so a test that wants one of those must not call this first.
        while (auto item = channel->waitNext(std::chrono::milliseconds(0)))
            if (const auto* event = std::get_if<UiEvent>(&*item))
                if (const auto* status = event->get<StatusText>()) lines.push_back(status->text);
        return lines;
    }

    TestInstallDir install;  // zhon.ini is read and written there; no client
    // No server answers there: a news fetch ends at once with its message.
    PatcherContext context = install.context("http://127.0.0.1:" + std::to_string(unusedLocalPort()));
    // Declared before the recorders, which bind to it. Members are built in the order they are
    // declared, so each object below must follow those it is given.
    Calls calls;
    RecordingPage page;
    RecordingControls controls{calls};
    RecordingLinks links{calls};
    RecordingBox box{calls};
    // The null hook is the one for swapping in a new patcher. The tests here hand this handler
    // ready flags only, not the end of a run.
    PageMessageHandler messages{page, nullptr};
    // Jobs the run service wanted a thread for. While one waits here its run counts as in
    // progress.
    std::vector<std::function<void()>> held;
    std::shared_ptr<EventQueue> channel = std::make_shared<EventQueue>();
    // Both callbacks capture the fixture and write to its lists. The engine names the run by using
    // the kind as an index, so the names must stay in the order of the enum's values: update,
    // verify, repair. It returns Updated even for a check, as no test here looks at the result.
    RunService runs{channel,
                    [this](RunKind kind, UiChannel&, std::stop_token, VerificationMemory&) -> RunResult {
                        const char* names[] = {"updateRun", "checkRun:verify", "checkRun:repair"};
                        calls.push_back(names[static_cast<int>(kind)]);
                        return UpdateOutcome::Updated;
                    },
                    [this](std::function<void()> job) { held.push_back(std::move(job)); }};
    LauncherActions actions{context, runs, channel, links, box};
    PageCommandDispatcher dispatcher{actions, controls, page, messages};
};

struct CommandCase {
    const char* name;
    std::u16string command;
    Calls expected;
};

// Joins the fixture with a parameter, so the table's cases run against the same wiring as the
// tests written out by hand.
class PageCommandActions : public PageCommandsTest, public ::testing::WithParamInterface<CommandCase> {};

// The whole list is compared, so a case that expects {} also proves that no status line was
// posted.
TEST_P(PageCommandActions, RunTheirHostCalls) { EXPECT_EQ(dispatch(GetParam().command), GetParam().expected); }

const CommandCase kCommandCases[] = {
    {"Cancel", uR"({"action":"cancel"})", {"quit"}},
    {"WindowDrag", uR"({"action":"windowDrag"})", {"windowDrag"}},
    {"WindowMinimize", uR"({"action":"windowMinimize"})", {"windowMinimize"}},
    {"WindowMaximize", uR"({"action":"windowMaximize"})", {"windowMaximize"}},
    {"WindowClose", uR"({"action":"windowClose"})", {"windowClose"}},
    {"ExtraMembersIgnored", uR"({"x":1,"action":"cancel","url":5})", {"quit"}},
    {"FirstActionMemberCounts", uR"({"action":"windowDrag","action":"cancel"})", {"windowDrag"}},
    {"TextAfterTheObjectIgnored", uR"({"action":"cancel"} trailing)", {"quit"}},
    {"CaseSensitive", uR"({"action":"Cancel"})", {}},
    {"PlayCapitalP", uR"({"action":"Play"})", {}},
    {"UnknownAction", uR"({"action":"fly"})", {}},
    {"ActionNotAString", uR"({"action":1})", {}},
    {"NoAction", uR"({"url":"https://x"})", {}},
    {"NotAnObject", uR"(["cancel"])", {}},
    {"StringRoot", uR"("cancel")", {}},
    {"NotJson", u"cancel", {}},
    {"Truncated", uR"({"action":"canc)", {}},
    {"Empty", u"", {}},
    {"OpenUrl", uR"({"action":"openUrl","url":"https://korvale.example/a"})", {"open:https://korvale.example/a"}},
    {"OpenUrlUtf8",
     u"{\"action\":\"openUrl\",\"url\":\"https://korvale.example/\u00e9\"}",
     {"open:https://korvale.example/\xc3\xa9"}},
    {"OpenUrlOffTheSiteIsRefused", uR"({"action":"openUrl","url":"https://x.example/"})", {}},
    {"OpenUrlNotAStringOpensNothing", uR"({"action":"openUrl","url":5})", {}},
    {"OpenUrlWithoutUrlDoesNothing", uR"({"action":"openUrl"})", {}},
};

TEST_F(PageCommandsTest, VerifyAndRepairPassTheGateOrAreRefused) {
    EXPECT_EQ(dispatch(uR"({"action":"verify"})"), (Calls{}));  // started, on its way
    EXPECT_TRUE(runs.busy());
    EXPECT_EQ(dispatch(uR"({"action":"verify"})"), (Calls{"status:Une operation est deja en cours."}));
    EXPECT_EQ(dispatch(uR"({"action":"repair"})"), (Calls{"status:Une operation est deja en cours."}));
    // One entry only: the two refused commands left no job behind to be played later.
    EXPECT_EQ(finishRuns(), (Calls{"checkRun:verify"}));
    EXPECT_FALSE(runs.busy());
    EXPECT_EQ(dispatch(uR"({"action":"repair"})"), (Calls{}));
    EXPECT_EQ(finishRuns(), (Calls{"checkRun:repair"}));
    EXPECT_EQ(dispatch(uR"({"action":"Repair"})"), (Calls{}));
    // finishRuns() emptied the list, so a job here could only have come from the capitalised
    // "Repair".
    EXPECT_TRUE(held.empty());
}

TEST_F(PageCommandsTest, RetryRunsTheUpdateAgainThroughTheGate) {
    allowPlay(false);  // the run ended and the game may not be played
    EXPECT_EQ(dispatch(uR"({"action":"retry"})"), (Calls{}));
    EXPECT_TRUE(runs.busy());
    EXPECT_EQ(dispatch(uR"({"action":"retry"})"), (Calls{"status:Une operation est deja en cours."}));
    EXPECT_EQ(dispatch(uR"({"action":"verify"})"), (Calls{"status:Une operation est deja en cours."}));
    // A retry is an update run, not a repeat of the last check.
    EXPECT_EQ(finishRuns(), (Calls{"updateRun"}));
    EXPECT_FALSE(runs.busy());
    // A check run holds the gate: the retry waits for nothing and is refused.
    EXPECT_EQ(dispatch(uR"({"action":"verify"})"), (Calls{}));
    EXPECT_EQ(dispatch(uR"({"action":"retry"})"), (Calls{"status:Une operation est deja en cours."}));
    EXPECT_EQ(finishRuns(), (Calls{"checkRun:verify"}));
    EXPECT_EQ(page.runsStarted, 2);  // the page is told of the two started, not of the refused
}

// The first load's update goes through the same actions, but a refusal there
// says nothing: the page did not ask for it.
TEST_F(PageCommandsTest, TheFirstLoadsUpdateIsRefusedSilentlyWhileAPageRunHoldsTheGate) {
    EXPECT_EQ(dispatch(uR"({"action":"verify"})"), (Calls{}));
    // Called on the actions directly, as the first load does, without passing through a page
    // command.
    EXPECT_FALSE(actions.startUpdate());
    EXPECT_EQ(statusesPosted(), Calls{});
    EXPECT_EQ(finishRuns(), (Calls{"checkRun:verify"}));
    // The same call succeeds once the verify has been played and the gate is open.
    EXPECT_TRUE(actions.startUpdate());
    EXPECT_EQ(finishRuns(), (Calls{"updateRun"}));
    EXPECT_EQ(page.runsStarted, 1);  // the page's verify only
}

TEST_F(PageCommandsTest, RetryDoesNothingOnceTheGameMayBePlayed) {
    allowPlay(true);
    EXPECT_EQ(dispatch(uR"({"action":"retry"})"), (Calls{}));
    EXPECT_FALSE(runs.busy());
    // busy() alone would not show a job that had been handed over, so the kept jobs are checked as
    // well.
    EXPECT_TRUE(held.empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, PageCommandActions, ::testing::ValuesIn(kCommandCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(PageCommandsTest, PlayIsIgnoredUntilAReadyAllowsIt) {
    // No ready flag has arrived yet, which counts the same as one that forbids play.
    EXPECT_EQ(dispatch(uR"({"action":"play"})"), Calls{});
    allowPlay(false);
    EXPECT_EQ(dispatch(uR"({"action":"play"})"), Calls{});
    allowPlay(true);
    const Calls played = dispatch(uR"({"action":"play"})");
    // An ASSERT, since the lines below index both entries. The order matters too: the error box
    // comes before the quit.
    ASSERT_EQ(played.size(), 2u);
    EXPECT_TRUE(startsWith(played[0], "error:")) << "no client in the folder: " << played[0];
    EXPECT_EQ(played[1], "quit");
}

TEST_F(PageCommandsTest, OpenInstallFolderOpensTheLaunchersFolderWhateverThePageSays) {
    const std::string folder = "open:" + wideToUtf8(pathToWide(install.dir()));
    EXPECT_EQ(dispatch(uR"({"action":"openInstallFolder"})"), Calls{folder});
    // The "path" member is ignored; the folder opened is still the install folder.
    EXPECT_EQ(dispatch(uR"({"action":"openInstallFolder","path":"/etc"})"), Calls{folder});
}

TEST_F(PageCommandsTest, GetNewsFetchesOnceAndItsMessageComesThroughTheChannel) {
    // Sent without the dispatch() helper, which would drain the channel and could throw away the
    // news event this test waits for.
    dispatcher.Dispatch(uR"({"action":"getNews"})");
    EXPECT_EQ(actions.newsFetchesStarted(), 1);
    EXPECT_TRUE(calls.empty());
    for (;;) {
        // The item needs a name of its own because event and news point into it.
        HostItem item = channel->next();
        const auto* event = std::get_if<UiEvent>(&item);
        const auto* news = event ? event->get<NewsArrived>() : nullptr;
        if (!news) continue;
        const std::optional<WideString> text = pageMessageText(*event);
        ASSERT_TRUE(text.has_value());
        // Only the start is compared; what follows the type is left open.
        EXPECT_TRUE(startsWith(wideToUtf8(*text), R"({"type":"news")")) << wideToUtf8(*text);
        break;
    }
}

TEST_F(PageCommandsTest, ALaterReadyCanWithdrawPlay) {
    allowPlay(true);
    allowPlay(false);
    // The latest flag counts, not whether play was ever allowed.
    EXPECT_EQ(dispatch(uR"({"action":"play"})"), Calls{});
}

TEST_F(PageCommandsTest, GetOptionsAnswersAtOnce) {
    dispatch(uR"({"action":"getOptions"})");
    // The answer goes straight to the page, so it is there when dispatch() returns, with no
    // channel to wait on.
    ASSERT_EQ(page.sent.size(), 1u);
    EXPECT_TRUE(startsWith(page.sent[0], R"({"type":"options")")) << page.sent[0];
}

TEST_F(PageCommandsTest, SaveOptionsWithoutValuesFailsAndWritesNothing) {
    dispatch(uR"({"action":"saveOptions"})");
    // Comparing the whole list also shows that a failed save does not send the options again.
    EXPECT_EQ(page.sent, std::vector<std::string>{R"({"type":"optionsSaved","ok":false})"});
    EXPECT_FALSE(std::filesystem::exists(install.dir() / "zhon.ini"));
}

TEST_F(PageCommandsTest, SaveOptionsThatSucceedsSendsTheOptionsAgain) {
    // An empty "values" object is a valid save, unlike a missing one: it still writes the file.
    dispatch(uR"({"action":"saveOptions","values":{}})");
    ASSERT_EQ(page.sent.size(), 2u);
    EXPECT_EQ(page.sent[0], R"({"type":"optionsSaved","ok":true})");
    EXPECT_TRUE(startsWith(page.sent[1], R"({"type":"options")")) << page.sent[1];
    EXPECT_TRUE(std::filesystem::exists(install.dir() / "zhon.ini"));
}

TEST_F(PageCommandsTest, DispatchGoesOnAfterGarbage) {
    // After text that is not JSON the same dispatcher must still carry out the next command.
    EXPECT_EQ(dispatch(u"\uFFFF{{{"), Calls{});
    EXPECT_EQ(dispatch(uR"({"action":"cancel"})"), Calls{"quit"});
}

}  // namespace
