#include "ui/page_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "ui/run_gate.h"

namespace {

class RecordingPage : public PageSink {
public:
    void SendToPage(const PageMessage& message) override { sent.push_back(wideToUtf8(pageJson(message))); }
    void runStarted() override { ++runsStarted; }
    std::vector<std::string> sent;
    int runsStarted = 0;
};

// Records every host call by name, in order.
class RecordingHost : public PageCommandHost {
public:
    void windowDrag() override { calls.push_back("windowDrag"); }
    void windowMinimize() override { calls.push_back("windowMinimize"); }
    void windowMaximize() override { calls.push_back("windowMaximize"); }
    void windowClose() override { calls.push_back("windowClose"); }
    void quit() override { calls.push_back("quit"); }
    void launchClient() override { calls.push_back("launchClient"); }
    void startNewsFetch() override { calls.push_back("startNewsFetch"); }
    void openLink(std::u16string_view address) override {
        calls.push_back("openLink:" + wideToUtf8(address));
    }
    void openInstallFolder() override { calls.push_back("openInstallFolder"); }
    // Recorded when the run's thread plays it.
    std::function<void()> checkRun(bool repair) override {
        return [this, repair] { calls.push_back(repair ? "checkRun:repair" : "checkRun:verify"); };
    }
    std::function<void()> updateRun() override {
        return [this] { calls.push_back("updateRun"); };
    }
    void postStatus(std::string_view text) override { calls.push_back("status:" + std::string(text)); }
    std::vector<std::string> calls;
};

class PageCommandsTest : public ::testing::Test {
protected:
    void allowPlay(bool allowed) {
        messages.handle(UiEvent{ReadyFlag{allowed}});
    }
    std::vector<std::string> dispatch(const std::u16string& command) {
        host.calls.clear();
        dispatcher.Dispatch(command);
        return host.calls;
    }

    // Plays the threads the gate started.
    std::vector<std::string> finishRuns() {
        host.calls.clear();
        auto jobs = std::move(held);
        held.clear();
        for (auto& job : jobs) job();
        return host.calls;
    }

    TestInstallDir install;   // zhon.ini is read and written there
    RecordingPage page;
    RecordingHost host;
    PageMessageHandler messages{page, nullptr};
    std::vector<std::function<void()>> held;
    RunGate gate{[this](std::function<void()> job) { held.push_back(std::move(job)); }};
    PageCommandDispatcher dispatcher{host, page, messages, install.dir(), gate};
};

using Calls = std::vector<std::string>;

struct CommandCase {
    const char* name;
    std::u16string command;
    Calls expected;
};

class PageCommandActions : public PageCommandsTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(PageCommandActions, RunTheirHostCalls) {
    EXPECT_EQ(dispatch(GetParam().command), GetParam().expected);
}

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
    {"GetNews", uR"({"action":"getNews"})", {"startNewsFetch"}},
    {"OpenUrl", uR"({"action":"openUrl","url":"https://korvale.example/a"})", {"openLink:https://korvale.example/a"}},
    {"OpenUrlUtf8", u"{\"action\":\"openUrl\",\"url\":\"https://x/\u00e9\"}", {"openLink:https://x/\xc3\xa9"}},
    {"OpenUrlNotAStringGivesEmptyText", uR"({"action":"openUrl","url":5})", {"openLink:"}},
    {"OpenUrlWithoutUrlDoesNothing", uR"({"action":"openUrl"})", {}},
    {"OpenInstallFolder", uR"({"action":"openInstallFolder"})", {"openInstallFolder"}},
    {"OpenInstallFolderIgnoresAPathFromThePage", uR"({"action":"openInstallFolder","path":"/etc"})", {"openInstallFolder"}},
};

TEST_F(PageCommandsTest, VerifyAndRepairPassTheGateOrAreRefused) {
    EXPECT_EQ(dispatch(uR"({"action":"verify"})"), (Calls{}));   // started, on its way
    EXPECT_TRUE(gate.busy());
    EXPECT_EQ(dispatch(uR"({"action":"verify"})"), (Calls{"status:Une operation est deja en cours."}));
    EXPECT_EQ(dispatch(uR"({"action":"repair"})"), (Calls{"status:Une operation est deja en cours."}));
    EXPECT_EQ(finishRuns(), (Calls{"checkRun:verify"}));
    EXPECT_FALSE(gate.busy());
    EXPECT_EQ(dispatch(uR"({"action":"repair"})"), (Calls{}));
    EXPECT_EQ(finishRuns(), (Calls{"checkRun:repair"}));
    EXPECT_EQ(dispatch(uR"({"action":"Repair"})"), (Calls{}));
    EXPECT_TRUE(held.empty());
}

TEST_F(PageCommandsTest, RetryRunsTheUpdateAgainThroughTheGate) {
    allowPlay(false);   // the run ended and the game may not be played
    EXPECT_EQ(dispatch(uR"({"action":"retry"})"), (Calls{}));
    EXPECT_TRUE(gate.busy());
    EXPECT_EQ(dispatch(uR"({"action":"retry"})"), (Calls{"status:Une operation est deja en cours."}));
    EXPECT_EQ(dispatch(uR"({"action":"verify"})"), (Calls{"status:Une operation est deja en cours."}));
    EXPECT_EQ(finishRuns(), (Calls{"updateRun"}));
    EXPECT_FALSE(gate.busy());
    // A check run holds the gate: the retry waits for nothing and is refused.
    EXPECT_EQ(dispatch(uR"({"action":"verify"})"), (Calls{}));
    EXPECT_EQ(dispatch(uR"({"action":"retry"})"), (Calls{"status:Une operation est deja en cours."}));
    EXPECT_EQ(finishRuns(), (Calls{"checkRun:verify"}));
    EXPECT_EQ(page.runsStarted, 2);   // the page is told of the two started, not of the refused
}

TEST_F(PageCommandsTest, RetryDoesNothingOnceTheGameMayBePlayed) {
    allowPlay(true);
    EXPECT_EQ(dispatch(uR"({"action":"retry"})"), (Calls{}));
    EXPECT_FALSE(gate.busy());
    EXPECT_TRUE(held.empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, PageCommandActions, ::testing::ValuesIn(kCommandCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(PageCommandsTest, PlayIsIgnoredUntilAReadyAllowsIt) {
    EXPECT_EQ(dispatch(uR"({"action":"play"})"), Calls{});
    allowPlay(false);
    EXPECT_EQ(dispatch(uR"({"action":"play"})"), Calls{});
    allowPlay(true);
    EXPECT_EQ(dispatch(uR"({"action":"play"})"), (Calls{"launchClient", "quit"}));
}

TEST_F(PageCommandsTest, ALaterReadyCanWithdrawPlay) {
    allowPlay(true);
    allowPlay(false);
    EXPECT_EQ(dispatch(uR"({"action":"play"})"), Calls{});
}

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

TEST_F(PageCommandsTest, GetOptionsAnswersAtOnce) {
    dispatch(uR"({"action":"getOptions"})");
    ASSERT_EQ(page.sent.size(), 1u);
    EXPECT_TRUE(startsWith(page.sent[0], R"({"type":"options")")) << page.sent[0];
}

TEST_F(PageCommandsTest, SaveOptionsWithoutValuesFailsAndWritesNothing) {
    dispatch(uR"({"action":"saveOptions"})");
    EXPECT_EQ(page.sent, std::vector<std::string>{R"({"type":"optionsSaved","ok":false})"});
    EXPECT_FALSE(std::filesystem::exists(install.dir() / "zhon.ini"));
}

TEST_F(PageCommandsTest, SaveOptionsThatSucceedsSendsTheOptionsAgain) {
    dispatch(uR"({"action":"saveOptions","values":{}})");
    ASSERT_EQ(page.sent.size(), 2u);
    EXPECT_EQ(page.sent[0], R"({"type":"optionsSaved","ok":true})");
    EXPECT_TRUE(startsWith(page.sent[1], R"({"type":"options")")) << page.sent[1];
    EXPECT_TRUE(std::filesystem::exists(install.dir() / "zhon.ini"));
}

TEST_F(PageCommandsTest, DispatchGoesOnAfterGarbage) {
    EXPECT_EQ(dispatch(u"\uFFFF{{{"), Calls{});
    EXPECT_EQ(dispatch(uR"({"action":"cancel"})"), Calls{"quit"});
}

}  // namespace
