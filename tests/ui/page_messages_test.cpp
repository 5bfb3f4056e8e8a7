#include "ui/page_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

UiEvent statusEvent(std::string text) { return {StatusText{std::move(text)}}; }

UiEvent progressEvent(ProgressRecord record) { return {ProgressUpdate{std::move(record)}}; }

UiEvent readyEvent(bool canPlay) { return {ReadyFlag{canPlay}}; }

UiEvent versionsEvent(std::int32_t installed, std::int32_t latest) { return {VersionPair{installed, latest}}; }

UiEvent serverEvent(bool reached) { return {ServerReach{reached}}; }

UiEvent runEndedEvent(RunResult result) { return {RunEnded{result}}; }

struct MessageCase {
    const char* name;
    UiEvent event;
    std::string expected;   // UTF-8 of the page message
};

class PageMessageText : public ::testing::TestWithParam<MessageCase> {};

TEST_P(PageMessageText, IsExact) {
    const auto text = pageMessageText(GetParam().event);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(wideToUtf8(*text), GetParam().expected);
}

UiEvent wideMessage() {
    return {PageMessageWideText{u"{\"type\":\"news\",\"ok\":true,\"body\":\"\u00e9t\u00e9\"}"}};
}

UiEvent utf8Message() {
    return {PageMessageNarrow{"{\"type\":\"check\",\"path\":\"a\\\\b\",\"name\":\"caf\xc3\xa9\"}"}};
}

const MessageCase kMessageCases[] = {
    {"StatusPlain", statusEvent("A jour."), R"({"type":"status","text":"A jour."})"},
    {"StatusQuoteBackslashLineFeed", statusEvent("a\"b\\c\nd"),
     R"({"type":"status","text":"a\"b\\c\nd"})"},
    {"StatusUtf8", statusEvent("caf\xc3\xa9"), "{\"type\":\"status\",\"text\":\"caf\xc3\xa9\"}"},
    {"ProgressBackslashesBecomeSlashes",
     progressEvent({42, 1000, 2000, 300, "Client\\Data\\a.res", 3, 7}),
     R"({"type":"progress","percent":42,"downloadedBytes":1000,"totalBytes":2000,"speedBps":300,"currentFile":"Client/Data/a.res","fileIndex":3,"fileCount":7})"},
    {"ProgressWithTimeLeft", progressEvent({42, 1000, 2000, 300, "a", 3, 7, 80}),
     R"({"type":"progress","percent":42,"downloadedBytes":1000,"totalBytes":2000,"speedBps":300,"currentFile":"a","fileIndex":3,"fileCount":7,"secondsLeft":80})"},
    {"ProgressTimeLeftZeroIsKnown", progressEvent({99, 1999, 2000, 300, "a", 3, 7, 0}),
     R"({"type":"progress","percent":99,"downloadedBytes":1999,"totalBytes":2000,"speedBps":300,"currentFile":"a","fileIndex":3,"fileCount":7,"secondsLeft":0})"},
    {"ProgressAllZeroEmptyFile", progressEvent({0, 0, 0, 0, "", 0, 0}),
     R"({"type":"progress","percent":0,"downloadedBytes":0,"totalBytes":0,"speedBps":0,"currentFile":"","fileIndex":0,"fileCount":0})"},
    {"ProgressLargeUnsigned",
     progressEvent({100, 18446744073709551615ULL, 5368709120ULL, 0, "x \"y\"", 5000, 5000}),
     R"({"type":"progress","percent":100,"downloadedBytes":18446744073709551615,"totalBytes":5368709120,"speedBps":0,"currentFile":"x \"y\"","fileIndex":5000,"fileCount":5000})"},
    {"ReadyTrue", readyEvent(true), R"({"type":"ready","canPlay":true})"},
    {"ReadyFalse", readyEvent(false), R"({"type":"ready","canPlay":false})"},
    {"Versions", versionsEvent(12, 13), R"({"type":"versions","current":12,"latest":13})"},
    {"VersionsAllBitsSet", versionsEvent(-1, 0), R"({"type":"versions","current":-1,"latest":0})"},
    {"VersionsExtremes", versionsEvent(2147483647, -2147483647 - 1),
     R"({"type":"versions","current":2147483647,"latest":-2147483648})"},
    {"ServerOffline", serverEvent(false), R"({"type":"server","online":false})"},
    {"ServerOnline", serverEvent(true), R"({"type":"server","online":true})"},
    {"ReadyMadeUtf8Unchanged", utf8Message(),
     "{\"type\":\"check\",\"path\":\"a\\\\b\",\"name\":\"caf\xc3\xa9\"}"},
    {"ReadyMadeWideUnchanged", wideMessage(),
     "{\"type\":\"news\",\"ok\":true,\"body\":\"\xc3\xa9t\xc3\xa9\"}"},
};

INSTANTIATE_TEST_SUITE_P(Events, PageMessageText, ::testing::ValuesIn(kMessageCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PageMessageTextTest, TheEndOfARunHasNoPageMessage) {
    EXPECT_FALSE(pageMessageText(runEndedEvent(UpdateOutcome::SelfUpdatePending)).has_value());
    EXPECT_FALSE(pageMessageText(runEndedEvent(CheckOutcome::Intact)).has_value());
}

class RecordingPage : public PageSink {
public:
    void SendToPage(const WideString& json) override { sent.push_back(wideToUtf8(json)); }
    std::vector<std::string> sent;
};

class PageMessageHandlerTest : public ::testing::Test {
protected:
    RecordingPage page;
    int swaps = 0;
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
    EXPECT_EQ(page.sent[1], R"({"type":"ready","canPlay":false})");
}

TEST_F(PageMessageHandlerTest, OtherEventsLeaveTheFlag) {
    handler.handle(readyEvent(true));
    handler.handle(statusEvent("x"));
    handler.handle(serverEvent(false));
    EXPECT_TRUE(handler.canPlay());
}

TEST_F(PageMessageHandlerTest, OnlyARunThatFetchedANewPatcherRunsTheSwapHook) {
    const std::pair<RunResult, bool> cases[] = {
        {UpdateOutcome::Updated, false},          {UpdateOutcome::Failed, false},
        {UpdateOutcome::SelfUpdatePending, true}, {CheckOutcome::Repaired, false},
        {CheckOutcome::SelfUpdatePending, true},  {CheckOutcome::Stopped, false},
    };
    for (const auto& [result, swapped] : cases) {
        swaps = 0;
        handler.handle(runEndedEvent(result));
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
