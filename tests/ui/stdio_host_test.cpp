#include "ui/stdio_host.h"

#include <gtest/gtest.h>

#include <future>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "ui/stream_message_box.h"

namespace {

// The name becomes part of the gtest test name, so it must be unique and hold only letters, digits
// and underscores.
struct LineCase {
    const char* name;
    std::u16string json;
    std::u16string expected;
};

class OneLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(OneLine, KeepsTheMeaning) { EXPECT_EQ(asOneLine(GetParam().json), GetParam().expected); }

const LineCase kLineCases[] = {
    {"Unchanged", uR"({"type":"status","text":"a\nb"})", uR"({"type":"status","text":"a\nb"})"},
    {"BreaksBetweenTokens", u"{\n  \"a\": 1,\r\n  \"b\": [\n]\n}", u"{   \"a\": 1,    \"b\": [ ] }"},
    {"BreaksInsideStrings", u"{\"t\":\"x\ny\rz\"}", uR"({"t":"x\ny\rz"})"},
    {"EscapedQuoteKeepsStringOpen", u"{\"t\":\"a\\\"\nb\"}\n", uR"({"t":"a\"\nb"} )"},
    {"EscapedBackslashClosesNormally", u"{\"t\":\"a\\\\\"\n}", uR"({"t":"a\\" })"},
};

INSTANTIATE_TEST_SUITE_P(Texts, OneLine, ::testing::ValuesIn(kLineCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A final newline adds no empty line, and an empty text gives an empty list.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs the host over `input` with a fake update run that ends as `result`;
// the run's body is waited for before the test ends.
class StdioHostTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (runDone.valid()) runDone.wait();
    }

    int runHost(const std::string& input, std::function<void(UiChannel&)> body,
                RunResult result = UpdateOutcome::Updated) {
        auto finished = std::make_shared<std::promise<void>>();
        runDone = finished->get_future();
        StreamMessageBox box(errors);
        StreamLinkOpener links(errors);
        PatcherContext context = install.context();
        context.startNotice = startNotice;
        // Before the host: the host's reader thread, which it joins when it
        // goes, may read the input to its end after the host stopped.
        std::istringstream commands(input);
        StdioHost host(context, out, box, links,
                       [body, finished, result](RunKind, UiChannel& events, std::stop_token, VerificationMemory&) {
                           body(events);
                           finished->set_value();
                           return result;
                       });
        const int code = host.run(commands);
        newPatcherFetched = host.newPatcherFetched();
        return code;
    }

    // The page messages after the options and about messages, which come first.
    std::vector<std::string> messagesAfterOptions() {
        std::vector<std::string> lines = linesOf(out.str());
        // ASSERT_GE would need a void function, so the check is an EXPECT and the return below
        // keeps a short output from being indexed past its end.
        EXPECT_GE(lines.size(), 2u);
        if (lines.size() < 2) return lines;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test; the option values themselves are left open.
        EXPECT_EQ(lines[0].rfind(R"({"type":"options")", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1], aboutLine()) << lines[1];
        lines.erase(lines.begin(), lines.begin() + 2);
        return lines;
    }

    std::string aboutLine() const {
        const PatcherContext context = install.context();
        // The test's folder holds no character a JSON string escapes but the
        // backslashes of a Windows path.
        const auto json = [](const std::filesystem::path& path) {
            std::string text;
            for (char c : path.string()) text += c == '\\' ? std::string("\\\\") : std::string(1, c);
            return text;
        };
        return R"({"type":"about","build":26,"installDir":")" + json(context.installDir) + R"(","logFile":")" +
               json(context.installDir / "patcher_debug.txt") + R"("})";
    }

    TestInstallDir install;
    std::string startNotice;
    std::ostringstream out;
    std::ostringstream errors;
    std::future<void> runDone;
    bool newPatcherFetched = false;
};

TEST_F(StdioHostTest, WritesPageMessagesAsLinesUntilADownloadedPatcherEndsIt) {
    const int code = runHost(
        "",
        [](UiChannel& events) {
            PostStatus(events, "Connexion au serveur de patch...");
            PostServerState(events, true);
            // Posted long after the input has ended: the host must still be there.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            PostVersions(events, 0, 3);
        },
        UpdateOutcome::SelfUpdatePending);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(newPatcherFetched);
    EXPECT_EQ(messagesAfterOptions(),
              (std::vector<std::string>{R"({"type":"status","text":"Connexion au serveur de patch..."})",
                                        R"({"type":"server","online":true})",
                                        R"({"type":"versions","current":0,"latest":3})"}));
}

// What start-up has to say (patcher.ini lines it ignored) is the first status
// line, before the run's own.
TEST_F(StdioHostTest, TheStartNoticeComesOnceBeforeTheRunsLines) {
    startNotice = "patcher.ini : ligne 2 ignoree (Connections va de 1 a 8).";
    runHost("", [](UiChannel& events) { PostStatus(events, "run"); });
    std::vector<std::string> statuses;
    for (const std::string& line : messagesAfterOptions())
        if (line.rfind(R"({"type":"status")", 0) == 0) statuses.push_back(line);
    EXPECT_EQ(statuses, (std::vector<std::string>{
                            R"({"type":"status","text":"patcher.ini : ligne 2 ignoree (Connections va de 1 a 8)."})",
                            R"({"type":"status","text":"run"})"}));
}

TEST_F(StdioHostTest, ReadyAfterTheInputEndedStillGoesOut) {
    const int code = runHost("\n", [](UiChannel& events) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        PostCheckFailed(events, CheckMode::Repair, "ligne\ncoupee");
        PostReady(events, false);
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(newPatcherFetched);
    EXPECT_EQ(messagesAfterOptions(),
              (std::vector<std::string>{R"({"type":"check","mode":"repair","done":true,"error":"ligne\ncoupee"})",
                                        R"({"type":"ready","canPlay":false})"}));
}

TEST_F(StdioHostTest, EndingCommandsStopAtOnce) {
    for (const char* command : {R"({"action":"cancel"})", R"({"action":"windowClose"})"}) {
        SCOPED_TRACE(command);
        // messagesAfterOptions() reads the whole stream, so the lines of the previous pass have to
        // go first.
        out.str("");
        auto release = std::make_shared<std::promise<void>>();
        const int code = runHost(std::string("garbage\n{\"action\":\"windowMinimize\"}\n") + command + "\n",
                                 [release](UiChannel& events) {
                                     // The run is held here until the host has returned; a host
                                     // that waited for its update to finish would hang the test.
                                     // The garbage and minimise lines before the ending command
                                     // neither stop the host nor produce output.
                                     release->get_future().wait();
                                     PostStatus(events, "too late");
                                 });
        EXPECT_EQ(code, 0);
        EXPECT_EQ(messagesAfterOptions(), std::vector<std::string>{});
        release->set_value();
        // The next pass replaces runDone, and TearDown would then wait for the last run only.
        runDone.wait();
    }
}

TEST_F(StdioHostTest, LinksGoToTheLinkOpenerAfterItsCheck) {
    runHost(
        "{\"action\":\"openUrl\",\"url\":\"https://korvale.example/news/1\"}\n"
        "{\"action\":\"openUrl\",\"url\":\"http://korvale.example/\"}\n",
        [](UiChannel&) {});
    EXPECT_EQ(errors.str(), "open: https://korvale.example/news/1\n");
}

// Runs a test's step on the host's thread when the page opens a link: the
// commands after it are dispatched only once the step has returned.
class StepOpener final : public LinkOpener {
public:
    explicit StepOpener(std::function<void()> step) : step_(std::move(step)) {}
    void open(std::u16string_view) override { step_(); }

private:
    std::function<void()> step_;
};

TEST_F(StdioHostTest, RetryRunsTheUpdateAgainOnceTheRunningOneHasEnded) {
    std::promise<void> firstMayEnd;
    std::promise<void> firstEnded;
    auto firstEnd = firstEnded.get_future();
    int runs = 0;  // counted on the runs' threads, one after the other
    auto updateRun = [&](RunKind, UiChannel& events, std::stop_token, VerificationMemory&) -> RunResult {
        if (++runs == 1) {
            firstMayEnd.get_future().wait();
            PostReady(events, false);
            return UpdateOutcome::Failed;
        }
        PostStatus(events, "second run");
        PostReady(events, false);
        return UpdateOutcome::Failed;
    };
    // Tells when the first run's thread is over: its gate open, its RunEnded posted.
    auto starter = [&firstEnded, first = true](std::function<void()> job) mutable {
        std::promise<void>* ended = first ? &firstEnded : nullptr;
        first = false;
        std::thread([job = std::move(job), ended] {
            job();
            if (ended) ended->set_value();
        }).detach();
    };
    // The first retry comes while the first run holds the gate; the second
    // once it has ended and the gate is open again.
    StepOpener opener([&] {
        firstMayEnd.set_value();
        firstEnd.wait();
    });
    StreamMessageBox box(errors);
    StdioHost host(install.context(), out, box, opener, updateRun, starter);
    std::istringstream commands(
        "{\"action\":\"retry\"}\n"
        "{\"action\":\"openUrl\",\"url\":\"https://korvale.example/\"}\n"
        "{\"action\":\"retry\"}\n");
    EXPECT_EQ(host.run(commands), 0);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(
        messagesAfterOptions(),
        (std::vector<std::string>{R"({"type":"status","text":"Une operation est deja en cours."})",
                                  R"({"type":"ready","canPlay":false})", R"({"type":"status","text":"second run"})",
                                  R"({"type":"ready","canPlay":false})"}));
}

}  // namespace
