#include "ui/page_messages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

UiEvent eventOf(UiEvent::Kind kind, std::intptr_t wParam = 0, std::intptr_t lParam = 0) {
    UiEvent e;
    e.kind = kind;
    e.wParam = wParam;
    e.lParam = lParam;
    return e;
}

UiEvent statusEvent(std::string text) {
    UiEvent e = eventOf(UiEvent::Kind::Status);
    e.text = std::move(text);
    return e;
}

UiEvent progressEvent(ProgressRecord record) {
    UiEvent e = eventOf(UiEvent::Kind::Progress);
    e.progress = std::move(record);
    return e;
}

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
    UiEvent e = eventOf(UiEvent::Kind::PageMessageWide);
    e.wideText = u"{\"type\":\"news\",\"ok\":true,\"body\":\"\u00e9t\u00e9\"}";
    return e;
}

UiEvent utf8Message() {
    UiEvent e = eventOf(UiEvent::Kind::PageMessage);
    e.text = "{\"type\":\"check\",\"path\":\"a\\\\b\",\"name\":\"caf\xc3\xa9\"}";
    return e;
}

const MessageCase kMessageCases[] = {
    {"StatusPlain", statusEvent("A jour."), R"({"type":"status","text":"A jour."})"},
    {"StatusQuoteBackslashLineFeed", statusEvent("a\"b\\c\nd"),
     R"({"type":"status","text":"a\"b\\c\nd"})"},
    {"StatusUtf8", statusEvent("caf\xc3\xa9"), "{\"type\":\"status\",\"text\":\"caf\xc3\xa9\"}"},
    {"ProgressBackslashesBecomeSlashes",
     progressEvent({42, 1000, 2000, 300, "Client\\Data\\a.res", 3, 7}),
     R"({"type":"progress","percent":42,"downloadedBytes":1000,"totalBytes":2000,"speedBps":300,"currentFile":"Client/Data/a.res","fileIndex":3,"fileCount":7})"},
    {"ProgressAllZeroEmptyFile", progressEvent({0, 0, 0, 0, "", 0, 0}),
     R"({"type":"progress","percent":0,"downloadedBytes":0,"totalBytes":0,"speedBps":0,"currentFile":"","fileIndex":0,"fileCount":0})"},
    {"ProgressLargeUnsigned",
     progressEvent({100, 18446744073709551615ULL, 5368709120ULL, 0, "x \"y\"", 5000, 5000}),
     R"({"type":"progress","percent":100,"downloadedBytes":18446744073709551615,"totalBytes":5368709120,"speedBps":0,"currentFile":"x \"y\"","fileIndex":5000,"fileCount":5000})"},
    {"ReadyOne", eventOf(UiEvent::Kind::Ready, 1), R"({"type":"ready","canPlay":true})"},
    {"ReadyZero", eventOf(UiEvent::Kind::Ready, 0), R"({"type":"ready","canPlay":false})"},
    {"ReadyTwoIsNotOne", eventOf(UiEvent::Kind::Ready, 2), R"({"type":"ready","canPlay":false})"},
    {"Versions", eventOf(UiEvent::Kind::Versions, 12, 13), R"({"type":"versions","current":12,"latest":13})"},
    {"VersionsAllBitsSet", eventOf(UiEvent::Kind::Versions, -1, 0), R"({"type":"versions","current":-1,"latest":0})"},
    {"VersionsLow32BitsOnly", eventOf(UiEvent::Kind::Versions, 0xFFFFFFFF, 0x80000000),
     R"({"type":"versions","current":-1,"latest":-2147483648})"},
    {"ServerOffline", eventOf(UiEvent::Kind::ServerState, 0), R"({"type":"server","online":false})"},
    {"ServerAnyNonzeroIsOnline", eventOf(UiEvent::Kind::ServerState, 2), R"({"type":"server","online":true})"},
    {"ReadyMadeUtf8Unchanged", utf8Message(),
     "{\"type\":\"check\",\"path\":\"a\\\\b\",\"name\":\"caf\xc3\xa9\"}"},
    {"ReadyMadeWideUnchanged", wideMessage(),
     "{\"type\":\"news\",\"ok\":true,\"body\":\"\xc3\xa9t\xc3\xa9\"}"},
};

INSTANTIATE_TEST_SUITE_P(Events, PageMessageText, ::testing::ValuesIn(kMessageCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PageMessageTextTest, ApplySelfUpdateHasNoPageMessage) {
    EXPECT_FALSE(pageMessageText(eventOf(UiEvent::Kind::ApplySelfUpdate)).has_value());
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
    handler.handle(eventOf(UiEvent::Kind::Ready, 1));
    EXPECT_TRUE(handler.canPlay());
    handler.handle(eventOf(UiEvent::Kind::Ready, 2));
    EXPECT_FALSE(handler.canPlay());
    handler.handle(eventOf(UiEvent::Kind::Ready, 1));
    handler.handle(eventOf(UiEvent::Kind::Ready, 0));
    EXPECT_FALSE(handler.canPlay());
    ASSERT_EQ(page.sent.size(), 4u);
    EXPECT_EQ(page.sent[1], R"({"type":"ready","canPlay":false})");
}

TEST_F(PageMessageHandlerTest, OtherEventsLeaveTheFlag) {
    handler.handle(eventOf(UiEvent::Kind::Ready, 1));
    handler.handle(statusEvent("x"));
    handler.handle(eventOf(UiEvent::Kind::ServerState, 0));
    EXPECT_TRUE(handler.canPlay());
}

TEST_F(PageMessageHandlerTest, ApplySelfUpdateRunsTheHookAndSendsNothing) {
    handler.handle(eventOf(UiEvent::Kind::ApplySelfUpdate));
    EXPECT_EQ(swaps, 1);
    EXPECT_TRUE(page.sent.empty());
}

TEST_F(PageMessageHandlerTest, MessagesKeepTheirOrder) {
    handler.handle(statusEvent("un"));
    handler.handle(eventOf(UiEvent::Kind::Versions, 1, 2));
    handler.handle(statusEvent("deux"));
    EXPECT_EQ(page.sent, (std::vector<std::string>{R"({"type":"status","text":"un"})",
                                                    R"({"type":"versions","current":1,"latest":2})",
                                                    R"({"type":"status","text":"deux"})"}));
}

}  // namespace
