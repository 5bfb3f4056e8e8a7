#include "ui/page_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class NullPage : public PageSink {
public:
    void SendToPage(const WideString&) override {}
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
    std::vector<std::string> calls;
};

class PageCommandsTest : public ::testing::Test {
protected:
    void allowPlay(bool allowed) {
        UiEvent ready;
        ready.kind = UiEvent::Kind::Ready;
        ready.wParam = allowed ? 1 : 0;
        messages.handle(ready);
    }
    std::vector<std::string> dispatch(const std::u16string& command) {
        host.calls.clear();
        dispatcher.Dispatch(command);
        return host.calls;
    }

    NullPage page;
    RecordingHost host;
    PageMessageHandler messages{page, nullptr};
    PageCommandDispatcher dispatcher{host, messages};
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
    {"CommandsNotBuiltYet", uR"({"action":"verify"})", {}},
};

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

TEST_F(PageCommandsTest, DispatchGoesOnAfterGarbage) {
    EXPECT_EQ(dispatch(u"\uFFFF{{{"), Calls{});
    EXPECT_EQ(dispatch(uR"({"action":"cancel"})"), Calls{"quit"});
}

}  // namespace
