/*
 * Pins the exact JSON text the page receives for each kind of message, down to member order and
 * escaping. One table goes from a message through pageJson to UTF-8; a second test starts from
 * engine events and goes through pageMessageOf first. The comparisons are on whole strings, so a
 * reordered member or a different but equally valid escape fails.
 */
#include "ui/page_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

struct ProtocolCase {
    const char* name;
    PageMessage message;
    std::string expected;  // UTF-8 of the text the page receives
};

class PageProtocol : public ::testing::TestWithParam<ProtocolCase> {};

// The conversion to UTF-8 is part of what is checked: the JSON is built as wide text, and the
// table holds bytes.
TEST_P(PageProtocol, WritesTheExactText) { EXPECT_EQ(wideToUtf8(pageJson(GetParam().message)), GetParam().expected); }

// Adds the outer layer, so that rows can list the record's fields alone. The eighth, the seconds
// left, may be omitted, and then "secondsLeft" is missing from the text.
ProgressUpdate progress(ProgressRecord record) { return {std::move(record)}; }

// Builds a check of 10 files with one missing and the other samples corrupt: two samples give ok
// 8, missing 1, corrupt 1; four give 6, 1 and 3. It needs 1 to 10 samples, as the counts are
// unsigned and would wrap outside that range, and exactly one sample marked missing if the states
// are to agree with the counts.
CheckFinished check(CheckMode mode, std::vector<CheckSample> samples) {
    // Taken before the samples are moved into the result.
    const auto count = static_cast<std::uint32_t>(samples.size());
    return {mode, 10, 10 - count, 1, count - 1, 123456789012ULL, std::move(samples)};
}

const ProtocolCase kCases[] = {
    {"StatusPlain", StatusText{"A jour."}, R"({"type":"status","text":"A jour."})"},
    {"StatusQuoteBackslashLineFeed", StatusText{"a\"b\\c\nd"}, R"({"type":"status","text":"a\"b\\c\nd"})"},
    {"StatusOtherControlsAsUnicodeEscapes", StatusText{"a\r\tb\0\x1f"s},
     R"({"type":"status","text":"a\u000d\u0009b\u0000\u001f"})"},
    {"StatusSlashAndDeleteUnchanged", StatusText{"a/b\x7f"}, "{\"type\":\"status\",\"text\":\"a/b\x7f\"}"},
    {"StatusUtf8", StatusText{"caf\xc3\xa9 \xf0\x9f\x98\x80"},
     "{\"type\":\"status\",\"text\":\"caf\xc3\xa9 \xf0\x9f\x98\x80\"}"},
    {"StatusInvalidUtf8Replaced",
     StatusText{"a\xff"
                "b"},
     "{\"type\":\"status\",\"text\":\"a\xef\xbf\xbd"
     "b\"}"},
    {"ProgressBackslashesBecomeSlashes", progress({42, 1000, 2000, 300, "Client\\Data\\a.res", 3, 7}),
     R"({"type":"progress","percent":42,"downloadedBytes":1000,"totalBytes":2000,"speedBps":300,"currentFile":"Client/Data/a.res","fileIndex":3,"fileCount":7})"},
    {"ProgressWithTimeLeft", progress({42, 1000, 2000, 300, "a", 3, 7, 80}),
     R"({"type":"progress","percent":42,"downloadedBytes":1000,"totalBytes":2000,"speedBps":300,"currentFile":"a","fileIndex":3,"fileCount":7,"secondsLeft":80})"},
    {"ProgressTimeLeftZeroIsKnown", progress({99, 1999, 2000, 300, "a", 3, 7, 0}),
     R"({"type":"progress","percent":99,"downloadedBytes":1999,"totalBytes":2000,"speedBps":300,"currentFile":"a","fileIndex":3,"fileCount":7,"secondsLeft":0})"},
    {"ProgressAllZeroEmptyFile", progress({0, 0, 0, 0, "", 0, 0}),
     R"({"type":"progress","percent":0,"downloadedBytes":0,"totalBytes":0,"speedBps":0,"currentFile":"","fileIndex":0,"fileCount":0})"},
    {"ProgressLargeUnsignedQuotedFile",
     progress({100, 18446744073709551615ULL, 5368709120ULL, 0, "x \"y\"\n\xc3\xa9", 5000, 5000}),
     "{\"type\":\"progress\",\"percent\":100,\"downloadedBytes\":18446744073709551615,\"totalBytes\":5368709120,"
     "\"speedBps\":0,\"currentFile\":\"x \\\"y\\\"\\n\xc3\xa9\",\"fileIndex\":5000,\"fileCount\":5000}"},
    {"ReadyTrue", ReadyFlag{true}, R"({"type":"ready","canPlay":true})"},
    {"ReadyFalse", ReadyFlag{false}, R"({"type":"ready","canPlay":false})"},
    {"Versions", VersionPair{12, 13}, R"({"type":"versions","current":12,"latest":13})"},
    {"VersionsExtremes", VersionPair{2147483647, -2147483647 - 1},
     R"({"type":"versions","current":2147483647,"latest":-2147483648})"},
    {"ServerOffline", ServerReach{false}, R"({"type":"server","online":false})"},
    {"ServerOnline", ServerReach{true}, R"({"type":"server","online":true})"},
    {"CheckNothingFound", CheckFinished{CheckMode::Repair, 0, 0, 0, 0, 0, {}},
     R"({"type":"check","mode":"repair","done":true,"total":0,"ok":0,"missing":0,"corrupt":0,"bytes":0,"samples":[],"sampleStates":[]})"},
    {"CheckSamplesAndTheirStates", check(CheckMode::Verify, {{"Data/a.res", true}, {"Data/b.res", false}}),
     R"({"type":"check","mode":"verify","done":true,"total":10,"ok":8,"missing":1,"corrupt":1,"bytes":123456789012,"samples":["Data/a.res","Data/b.res"],"sampleStates":["missing","corrupt"]})"},
    // A backslash goes out as \/ (the page reads "/"); a line feed, unlike in a
    // status line, as \u000a.
    {"CheckSampleEscapes",
     check(CheckMode::Verify,
           {{"Client\\Data\\a.res", true}, {"a\"b", false}, {"line\nbreak\t", false}, {"caf\xc3\xa9/x", false}}),
     "{\"type\":\"check\",\"mode\":\"verify\",\"done\":true,\"total\":10,\"ok\":6,\"missing\":1,\"corrupt\":3,"
     "\"bytes\":123456789012,\"samples\":[\"Client\\/Data\\/a.res\",\"a\\\"b\",\"line\\u000abreak\\u0009\","
     "\"caf\xc3\xa9/x\"],\"sampleStates\":[\"missing\",\"corrupt\",\"corrupt\",\"corrupt\"]}"},
    {"CheckFailed", CheckFailed{CheckMode::Verify, "serveur injoignable"},
     R"({"type":"check","mode":"verify","done":true,"error":"serveur injoignable"})"},
    {"CheckFailedRepairEscaped", CheckFailed{CheckMode::Repair, "erreur \"x\"\n"},
     R"({"type":"check","mode":"repair","done":true,"error":"erreur \"x\"\n"})"},
    {"NewsNone", NewsArrived{}, R"({"type":"news","ok":false})"},
    {"NewsEmptyDocument", NewsArrived{""}, R"({"type":"news","ok":true,"body":""})"},
    // A document passed on keeps every short escape JSON has.
    {"NewsDocumentEscapes", NewsArrived{"{\"t\":\"a\\\"b\"}\n\t\r\b\f\x01\x0b / \xc3\xa9\xe2\x80\xa8"},
     "{\"type\":\"news\",\"ok\":true,\"body\":\"{\\\"t\\\":\\\"a\\\\\\\"b\\\"}\\n\\t\\r\\b\\f\\u0001\\u000b / "
     "\xc3\xa9\xe2\x80\xa8\"}"},
    {"WindowMaximized", WindowState{true}, R"({"type":"window","maximized":true})"},
    {"WindowRestored", WindowState{false}, R"({"type":"window","maximized":false})"},
    {"OptionsSaved", OptionsSaved{true}, R"({"type":"optionsSaved","ok":true})"},
    {"OptionsNotSaved", OptionsSaved{false}, R"({"type":"optionsSaved","ok":false})"},
    {"About",
     LauncherAbout{26, std::filesystem::path(u"D:\\Jeux \"K\"\\caf\u00e9"), std::filesystem::path(u"x/log\ttxt")},
     "{\"type\":\"about\",\"build\":26,\"installDir\":\"D:\\\\Jeux \\\"K\\\"\\\\caf\xc3\xa9\","
     "\"logFile\":\"x/log\\u0009txt\"}"},
};

// The test framework accepts only unique names of letters, digits and underscores here, which the
// row names must respect.
INSTANTIATE_TEST_SUITE_P(EveryKind, PageProtocol, ::testing::ValuesIn(kCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Every event the engine posts for the page reaches it; the self-update order does not.
TEST(PageMessageOf, EveryPageEventBecomesItsMessage) {
    // One row for each kind of event tried. The texts are kept simple, as escaping is covered by
    // the table above; what matters here is that the event's fields reach the right members.
    const std::pair<UiEvent, const char*> rows[] = {
        {{StatusText{"x"}}, R"({"type":"status","text":"x"})"},
        {{ProgressUpdate{{1, 2, 3, 4, "f", 5, 6}}},
         R"({"type":"progress","percent":1,"downloadedBytes":2,"totalBytes":3,"speedBps":4,"currentFile":"f","fileIndex":5,"fileCount":6})"},
        {{ReadyFlag{true}}, R"({"type":"ready","canPlay":true})"},
        {{VersionPair{1, 2}}, R"({"type":"versions","current":1,"latest":2})"},
        {{ServerReach{true}}, R"({"type":"server","online":true})"},
        {{CheckFinished{CheckMode::Repair, 1, 0, 1, 0, 5, {{"a", true}}}},
         R"({"type":"check","mode":"repair","done":true,"total":1,"ok":0,"missing":1,"corrupt":0,"bytes":5,"samples":["a"],"sampleStates":["missing"]})"},
        {{CheckFailed{CheckMode::Verify, "e"}}, R"({"type":"check","mode":"verify","done":true,"error":"e"})"},
        {{NewsArrived{"{}"}}, R"({"type":"news","ok":true,"body":"{}"})"},
    };
    for (const auto& [event, expected] : rows) {
        const std::optional<PageMessage> message = pageMessageOf(event);
        // Stops before the empty optional would be read, and prints the expected text to show
        // which row failed.
        ASSERT_TRUE(message.has_value()) << expected;
        EXPECT_EQ(wideToUtf8(pageJson(*message)), expected);
    }
    // The end of a run is for the host, so it has no page message.
    EXPECT_FALSE(pageMessageOf({RunEnded{UpdateOutcome::SelfUpdatePending}}).has_value());
}

}  // namespace
