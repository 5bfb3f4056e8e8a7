/*
 * Checks the step between engine events and the page: which events have a page text, and what the
 * handler does with each one. An event with a page form is sent on in the order it came, and a
 * ready flag is also remembered for canPlay(). The end of a run sends nothing, but runs the swap
 * hook if its outcome is a pending self-update.
 */
#include "ui/page_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

UiEvent statusEvent(std::string text) { return {StatusText{std::move(text)}}; }

UiEvent readyEvent(bool canPlay) { return {ReadyFlag{canPlay}}; }

UiEvent versionsEvent(std::int32_t installed, std::int32_t latest) { return {VersionPair{installed, latest}}; }

UiEvent serverEvent(bool reached) { return {ServerReach{reached}}; }

UiEvent runEndedEvent(RunResult result) { return {RunEnded{result}}; }

TEST(PageMessageTextTest, IsThePagesTextAndNoneForTheEndOfARun) {
    const auto text = pageMessageText(versionsEvent(12, 13));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(wideToUtf8(*text), R"({"type":"versions","current":12,"latest":13})");
    EXPECT_FALSE(pageMessageText(runEndedEvent(UpdateOutcome::SelfUpdatePending)).has_value());
    // Both families of outcome are tried, since a run's result can hold either an update's or a
    // check's.
    EXPECT_FALSE(pageMessageText(runEndedEvent(CheckOutcome::Intact)).has_value());
}

// Shares its name with a class in page_commands_test.cpp; the unnamed namespace keeps the two
// apart in one test program.
class RecordingPage : public PageSink {
public:
    void SendToPage(const PageMessage& message) override { sent.push_back(wideToUtf8(pageJson(message))); }
    std::vector<std::string> sent;
};

class PageMessageHandlerTest : public ::testing::Test {
protected:
    RecordingPage page;
    int swaps = 0;
    // The hook only counts, so a test can tell one call from none or several.
    PageMessageHandler handler{page, [this] { ++swaps; }};
};

TEST_F(PageMessageHandlerTest, EveryReadySetsTheCanPlayFlag) {
    EXPECT_FALSE(handler.canPlay());
    handler.handle(readyEvent(true));
    EXPECT_TRUE(handler.canPlay());
    handler.handle(readyEvent(false));
    EXPECT_FALSE(handler.canPlay());
    handler.handle(readyEvent(true));
    handler.handle(readyEvent(false));
    EXPECT_FALSE(handler.canPlay());
    ASSERT_EQ(page.sent.size(), 4u);
    // Each ready is also forwarded, including one that changes the flag back; index 1 is the first
    // false of the four.
    EXPECT_EQ(page.sent[1], R"({"type":"ready","canPlay":false})");
}

TEST_F(PageMessageHandlerTest, OtherEventsLeaveTheFlag) {
    handler.handle(readyEvent(true));
    handler.handle(statusEvent("x"));
    handler.handle(serverEvent(false));
    // An unreachable server does not withdraw play; of the events tried here only a ready changes
    // the flag.
    EXPECT_TRUE(handler.canPlay());
}

TEST_F(PageMessageHandlerTest, OnlyARunThatFetchedANewPatcherRunsTheSwapHook) {
    const std::pair<RunResult, bool> cases[] = {
        {UpdateOutcome::Updated, false},          {UpdateOutcome::Failed, false},
        {UpdateOutcome::SelfUpdatePending, true}, {CheckOutcome::Repaired, false},
        {CheckOutcome::SelfUpdatePending, true},  {CheckOutcome::Stopped, false},
    };
    for (const auto& [result, swapped] : cases) {
        // Reset for each row, so that the count belongs to this outcome alone.
        swaps = 0;
        handler.handle(runEndedEvent(result));
        // The index printed on failure tells which outcome type the row held, not which value.
        EXPECT_EQ(swaps, swapped ? 1 : 0) << result.index();
    }
    EXPECT_TRUE(page.sent.empty());
}

TEST_F(PageMessageHandlerTest, MessagesKeepTheirOrder) {
    handler.handle(statusEvent("un"));
    handler.handle(versionsEvent(1, 2));
    handler.handle(statusEvent("deux"));
    EXPECT_EQ(page.sent, (std::vector<std::string>{R"({"type":"status","text":"un"})",
                                                   R"({"type":"versions","current":1,"latest":2})",
                                                   R"({"type":"status","text":"deux"})"}));
}

}  // namespace
