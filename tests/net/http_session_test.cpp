/*
 * Runs an HttpSession against a local test server and checks from outside what the caller gets
 * back, what the server saw on the wire and which lines the failure log holds. Tests take server_,
 * connect() and log() from the SessionTest fixture; aliases and small derived classes sort them by
 * topic. Paths are served first, then the session connects and asks, and the server's record and
 * the log are read last. Expected bodies come from generatedBytes(), which must repeat what
 * TestResponse::generated() sends. Where libcurl, WinHTTP and Wine differ, PlatformErrors or an
 * #ifdef picks the expected outcome.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <list>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/http_session.h"
#include "support/platform_errors.h"
#include "support/scoped_env.h"
#include "support/session_fixture.h"
#include "support/skip_reasons.h"
#include "support/test_certificate.h"

namespace {

using HttpSessionRequests = SessionTest;

TEST_F(HttpSessionRequests, GetTextReturnsTheBodyAndSendsOnlyHostAndUserAgent) {
    server_.serve("/patch/version.json", TestResponse::text(R"({"version": 3})"));
    auto session = connect();
    std::string body;
    ASSERT_TRUE(session->getText("/patch/version.json", body));
    EXPECT_EQ(body, R"({"version": 3})");

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/patch/version.json");
    EXPECT_EQ(requests[0].header("User-Agent"), "KorvaleMMO-Patcher/1.0");
    EXPECT_EQ(requests[0].header("Host"), "127.0.0.1:" + std::to_string(server_.port()));
    std::set<std::string> names;
    // A set leaves the order of the headers open and counts a repeated one once; a header newly
    // added to the session's requests makes the comparison below fail.
    for (const auto& header : requests[0].headers) names.insert(header.first);
#ifdef _WIN32
    // WinHTTP adds "Connection: Keep-Alive" by itself on Windows and under Wine.
    names.erase("Connection");
#endif
    EXPECT_EQ(names, (std::set<std::string>{"Host", "User-Agent"}));
    EXPECT_TRUE(log().empty());
}

// The space goes out as %20 and the plus sign as %2B, while the slashes stay as separators. The
// body registered under the plain path still comes back, so the test server looks paths up after
// decoding them.
TEST_F(HttpSessionRequests, PathIsPercentEncodedOnTheWireAndLoggedAsGiven) {
    server_.serve("/patch/Data/my file+1.txt", TestResponse::text("spaced"));
    auto session = connect();
    std::string body;
    ASSERT_TRUE(session->getText("/patch/Data/my file+1.txt", body));
    EXPECT_EQ(body, "spaced");
    // Nothing is served under this path, so the answer is 404; the log line must show the path as
    // the caller wrote it, not the encoded target.
    EXPECT_FALSE(session->getText("/patch/no such file.txt", body));

    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/patch/Data/my%20file%2B1.txt");
    EXPECT_EQ(requests[1].target, "/patch/no%20such%20file.txt");
    EXPECT_EQ(log(), (std::vector<std::string>{"Status 404 /patch/no such file.txt"}));
}

// The base URL's path comes before every request path, with or without its
// trailing slash; its query and user information are not sent.
struct PrefixCase {
    // Becomes the suffix of the test's name, so GoogleTest needs it unique in the list and made of
    // letters, digits or underscores.
    const char* label;
    // Put straight after host and port in the base URL, so it may carry a trailing slash, a query
    // or escapes.
    const char* basePath;
    const char* prefix;  // as sent on the wire
};

// TEST_P needs fixture and parameter in one class. WithParamInterface adds just the parameter;
// TestWithParam would bring in a second testing::Test base beside the one SessionTest already has.
class HttpSessionPrefix : public SessionTest, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(HttpSessionPrefix, EveryRequestGoesBelowTheBaseUrlsPath) {
    const PrefixCase& c = GetParam();
    server_.serve("/patch/version.json", TestResponse::text("root"));
    server_.serve("/korvale/live/patch/version.json", TestResponse::text("live"));
    server_.serve("/my game/patch/version.json", TestResponse::text("spaced"));
    server_.serve("/korvale/live/patch/objects/ab/f", TestResponse::ranged(3000));
    server_.serve("/korvale/live/api/news.json", TestResponse::text("news"));
    // The user name in the URL is there for the Authorization check below: it must not turn into
    // credentials on the wire.
    auto session = connect({}, "http://someone@127.0.0.1:" + std::to_string(server_.port()) + c.basePath);
    std::string body;
    ASSERT_TRUE(session->getText("/patch/version.json", body));
    EXPECT_EQ(server_.requests().at(0).target, std::string(c.prefix) + "/patch/version.json");
    EXPECT_FALSE(server_.requests()[0].header("Authorization").has_value());
    // The three cases with the prefix /korvale/live go on from here, because the news and object
    // paths below are served under that prefix alone.
    if (std::string(c.prefix) != "/korvale/live") return;
    EXPECT_EQ(body, "live");
    ASSERT_TRUE(session->getText("/api/news.json", body));
    EXPECT_EQ(body, "news");
    auto whole = session->openGet("/patch/objects/ab/f");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->status(), 200);
    whole.reset();
    // Starting at byte 1000 of a 3000-byte object asks for a range, so 206 is the wanted answer
    // here, while openGet() treats the same status as a failure (see HttpSessionStatus).
    auto rest = session->openGetFrom("/patch/objects/ab/f", 1000);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->status(), 206);
    rest.reset();
    // The log names the path with the base URL's prefix in front, although the caller passed just
    // /patch/missing.
    EXPECT_FALSE(session->getText("/patch/missing", body));
    EXPECT_EQ(log(), (std::vector<std::string>{"Status 404 /korvale/live/patch/missing"}));
}

// The joint between prefix and path must hold one slash, with or without one at the end of the
// base path. "/korvale/live/?q=1" goes out as "/korvale/live", and "/my%20game" stays as it is
// instead of being escaped again to "/my%2520game".
INSTANTIATE_TEST_SUITE_P(HttpSession, HttpSessionPrefix,
                         ::testing::Values(PrefixCase{"NoPath", "", ""}, PrefixCase{"Slash", "/", ""},
                                           PrefixCase{"Path", "/korvale/live", "/korvale/live"},
                                           PrefixCase{"TrailingSlash", "/korvale/live/", "/korvale/live"},
                                           PrefixCase{"QueryDropped", "/korvale/live/?q=1", "/korvale/live"},
                                           PrefixCase{"Escaped", "/my%20game", "/my%20game"}),
                         [](const auto& p) { return std::string(p.param.label); });

class HttpSessionStatus : public SessionTest, public ::testing::WithParamInterface<int> {};

// Asks twice for the same path, through getText() and openGet(), so the log must hold the same
// line twice. The list of statuses includes 206: a part is no answer to a request that asked for
// the whole file.
TEST_P(HttpSessionStatus, AnythingButOkIsAFailureLoggedWithTheStatus) {
    const int status = GetParam();
    server_.serve("/patch/file.bin", TestResponse::text("body of the error page", status));
    auto session = connect();
    // The marker shows that a failed getText() leaves the caller's string alone, so the text of an
    // error page cannot end up in it.
    std::string body = "untouched";
    EXPECT_FALSE(session->getText("/patch/file.bin", body));
    EXPECT_EQ(body, "untouched");
    EXPECT_EQ(session->openGet("/patch/file.bin"), nullptr);
    const std::string line = "Status " + std::to_string(status) + " /patch/file.bin";
    if (status == 301 && PlatformErrors::runningUnderWine()) {
        // Wine's WinHTTP fails a redirect without a Location header
        // (ERROR_WINHTTP_HEADER_NOT_FOUND); Windows hands it over as final.
        const std::string wine = "ReceiveResponse /patch/file.bin err=12150";
        EXPECT_EQ(log(), (std::vector<std::string>{wine, wine}));
        return;
    }
    EXPECT_EQ(log(), (std::vector<std::string>{line, line}));
}

// 301 without a Location cannot be followed: it is the final answer.
INSTANTIATE_TEST_SUITE_P(HttpSession, HttpSessionStatus, ::testing::Values(404, 500, 206, 304, 301, 403, 503),
                         [](const auto& p) { return "Status" + std::to_string(p.param); });

// connect() hands over a session although nothing listens on the port, so a wrong address shows up
// at the first request. ElementsAre with one matcher also demands that the failure is logged once.
TEST_F(HttpSessionRequests, UnreachablePortFailsAtTheFirstRequestAsSendRequest) {
    auto session = connect(shortTimeouts(), "http://127.0.0.1:" + std::to_string(unusedLocalPort()));
    std::string body;
    EXPECT_FALSE(session->getText("/patch/version.json", body));
    EXPECT_THAT(log(), testing::ElementsAre(PlatformErrors::logLine("SendRequest /patch/version.json ",
                                                                    PlatformErrors::kCannotConnect)));
}

TEST_F(HttpSessionRequests, RequestsAfterCloseFailWithoutTraffic) {
    auto session = connect();
    session->close();
    std::string body;
    EXPECT_FALSE(session->getText("/x", body));
    EXPECT_TRUE(server_.requests().empty());
    ASSERT_EQ(log().size(), 1u);
    // rfind() with start position 0 is a starts-with test; the error number after "err=" is left
    // open.
    EXPECT_EQ(log()[0].rfind("OpenRequest /x err=", 0), 0u);
}

// getText() reports success with 70,000 of the announced 100,000 bytes. A caller that must have
// the whole text needs a check of its own or fetchText(), which reports a cut body as Broken (see
// /cut below).
TEST_F(HttpSessionRequests, BodyCutInTheMiddleIsReturnedAsTheReceivedPart) {
    TestResponse response = TestResponse::generated(100'000);
    response.cutAfter = 70'000;
    server_.serve("/api/news.json", response);
    auto session = connect();
    std::string body;
    ASSERT_TRUE(session->getText("/api/news.json", body));
    EXPECT_EQ(body, generatedBytes(70'000));
}

// The one body-read loop under getText, the news fetch and the download.
TEST_F(HttpSessionRequests, ReadBodyStopsAtItsLimitAtARefusingSinkOrWhereTheBodyBreaks) {
    struct Case {
        const char* name;
        std::uint64_t served;
        std::uint64_t cutAfter;  // 0: the whole body
        // Reading stops exactly here, even inside a chunk; kNoLimit leaves the end to the body or
        // the sink.
        std::uint64_t limit;
        std::uint64_t sinkTakes;  // the sink refuses a chunk that would pass this count
        BodyRead::End end;        // QueryFailed: the body broke off
        // Bytes expected both in the result's count and in the sink's string; a refused chunk
        // counts in neither.
        std::uint64_t bytes;
    };
    // "limit at the end" sets the limit to the body's own length and still expects LimitReached,
    // so that result does not mean that more bytes follow. "sink refuses" lets the sink take 0
    // bytes, so the very first chunk ends the reading with a count of 0.
    const Case cases[] = {
        {"whole", 50'000, 0, HttpResponse::kNoLimit, UINT64_MAX, BodyRead::End::Complete, 50'000},
        {"limit inside a chunk", 50'000, 0, 20'001, UINT64_MAX, BodyRead::End::LimitReached, 20'001},
        {"limit at the end", 50'000, 0, 50'000, UINT64_MAX, BodyRead::End::LimitReached, 50'000},
        {"sink refuses", 50'000, 0, HttpResponse::kNoLimit, 0, BodyRead::End::SinkRefused, 0},
        {"cut off", 50'000, 30'000, HttpResponse::kNoLimit, UINT64_MAX, BodyRead::End::QueryFailed, 30'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestResponse response = TestResponse::generated(c.served);
        if (c.cutAfter) response.cutAfter = c.cutAfter;
        server_.serve("/body", response);
        // A new session for each case keeps a connection that was cut or left half read from
        // affecting the next one.
        auto session = connect(shortTimeouts());
        auto open = session->openGet("/body");
        ASSERT_TRUE(open);
        std::string received;
        const BodyRead read = open->readBody(
            [&](const char* data, std::size_t size) {
                // A chunk is taken whole or not at all. UINT64_MAX as the bound means that the
                // sink does not refuse.
                if (received.size() + size > c.sinkTakes) return false;
                received.append(data, size);
                return true;
            },
            c.limit);
        EXPECT_EQ(read.bytes, c.bytes);
        // Works for shortened bodies as well, because generatedBytes(n) equals the first n bytes
        // of any longer generated body.
        EXPECT_EQ(received, generatedBytes(c.bytes));
        if (c.end == BodyRead::End::QueryFailed) {
            // Which of the two steps sees the break is the platform's affair.
            EXPECT_TRUE(read.end == BodyRead::End::QueryFailed || read.end == BodyRead::End::ReadFailed);
            EXPECT_NE(read.error, 0u);
        } else {
            EXPECT_EQ(read.end, c.end);
        }
    }
}

// A chunked body announces no length, so its end has to come from the transfer coding. The empty
// body must replace "stale": success overwrites the caller's string even when there is nothing to
// put in it.
TEST_F(HttpSessionRequests, EmptyAndChunkedBodiesArriveWhole) {
    server_.serve("/empty", TestResponse::text(""));
    TestResponse chunked = TestResponse::generated(200'001);
    chunked.chunked = true;
    server_.serve("/chunked", chunked);
    auto session = connect();
    std::string body = "stale";
    ASSERT_TRUE(session->getText("/empty", body));
    EXPECT_EQ(body, "");
    ASSERT_TRUE(session->getText("/chunked", body));
    EXPECT_EQ(body, generatedBytes(200'001));
}

// The announced length in 64 bits (WinHTTP gives it as text), none for a
// chunked body; a text of announced length arrives whole in one piece, and
// one cut before its announced end is broken.
TEST_F(HttpSessionRequests, TheAnnouncedLengthIsReadInSixtyFourBits) {
    // 5,368,709,120 bytes, more than 32 bits can hold; a length cut to 32 bits would read as
    // 1,073,741,824.
    constexpr std::uint64_t kHuge = 5ull << 30;
    TestResponse huge = TestResponse::generated(kHuge);
    // The server stops after 1 MiB but still announces the full length, so the test gets its huge
    // number without sending 5 GiB.
    huge.cutAfter = 1 << 20;
    server_.serve("/huge", huge);
    TestResponse chunked = TestResponse::generated(3000);
    chunked.chunked = true;
    server_.serve("/chunked", chunked);
    server_.serve("/text", TestResponse::generated(3'000'001));
    TestResponse cut = TestResponse::generated(3'000'001);
    cut.cutAfter = 2'000'000;
    server_.serve("/cut", cut);
    auto session = connect();

    struct Case {
        const char* path;
        std::optional<std::uint64_t> length;
    };
    // The length must be known as soon as the response is open; each response is dropped here with
    // its body unread.
    for (const Case& c : {Case{"/huge", kHuge}, Case{"/chunked", std::nullopt}, Case{"/text", 3'000'001u}}) {
        SCOPED_TRACE(c.path);
        auto response = session->openGet(c.path);
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->contentLength(), c.length);
    }
    std::string body;
    // The limit lies above the 3,000,001 bytes of both texts, so it plays no part: /text is
    // Received, and /cut, which ends after 2,000,000 bytes, is Broken.
    EXPECT_EQ(session->fetchText("/text", body, 4'000'000), HttpSession::TextFetch::Received);
    EXPECT_EQ(body, generatedBytes(3'000'001));
    EXPECT_EQ(session->fetchText("/cut", body, 4'000'000), HttpSession::TextFetch::Broken);
}

// Shows the protocol of an open response: queryDataAvailable() tells how much is ready, readData()
// takes at most the buffer's size, and what is left over is offered again in the next round.
TEST_F(HttpSessionRequests, OpenResponseIsReadChunkByChunkUpToTheCallersBuffer) {
    server_.serve("/big", TestResponse::generated(1'000'000));
    auto session = connect();
    auto response = session->openGet("/big");
    ASSERT_NE(response, nullptr);
    std::string received;
    char buffer[1000];
    for (;;) {
        std::size_t available = 0;
        std::uint32_t error = 0;
        ASSERT_TRUE(response->queryDataAvailable(available, error)) << error;
        // Success with zero bytes is the regular end of the body; a broken body would make the
        // query itself return false.
        if (available == 0) break;
        std::size_t got = 0;
        ASSERT_TRUE(response->readData(buffer, sizeof buffer, got, error)) << error;
        ASSERT_GT(got, 0u);
        ASSERT_LE(got, sizeof buffer);
        received.append(buffer, got);
    }
    EXPECT_EQ(received, generatedBytes(1'000'000));
}

// With a single connection allowed, a half-read response must give it up when it is destroyed.
// Otherwise the next request could wait for it or read the rest of /big as its own answer. Three
// rounds show that this works repeatedly.
TEST_F(HttpSessionRequests, ResponseClosedEarlyDoesNotSpoilTheNextRequest) {
    server_.serve("/big", TestResponse::generated(4'000'000));
    server_.serve("/small", TestResponse::text("after"));
    HttpSessionOptions options;
    options.connectionCount = 1;
    auto session = connect(options);
    for (int round = 0; round < 3; ++round) {
        auto response = session->openGet("/big");
        ASSERT_NE(response, nullptr);
        char buffer[100];
        std::size_t got = 0;
        std::uint32_t error = 0;
        ASSERT_TRUE(response->readData(buffer, sizeof buffer, got, error));
        EXPECT_EQ(std::string(buffer, got), generatedBytes(got));
        // Has to happen before getText(), because this response occupies the session's one
        // connection.
        response.reset();
        std::string body;
        ASSERT_TRUE(session->getText("/small", body));
        EXPECT_EQ(body, "after");
    }
}

using HttpSessionTimeouts = SessionTest;

// The connection and the sending succeed and the wait for headers fails, hence ReceiveResponse in
// the log and not SendRequest. The delay of 20 s is meant to outlast the short time-outs by far.
TEST_F(HttpSessionTimeouts, ServerSilentBeforeTheHeadersFailsAsReceiveResponse) {
    TestResponse slow = TestResponse::text("late");
    slow.delay = std::chrono::seconds(20);
    server_.serve("/slow", slow);
    auto session = connect(shortTimeouts());
    std::string body;
    EXPECT_FALSE(session->getText("/slow", body));
    EXPECT_THAT(log(),
                testing::ElementsAre(PlatformErrors::logLine("ReceiveResponse /slow ", PlatformErrors::kTimeout)));
}

// The server sends 1,000 of 50,000 bytes and falls silent. The reader must get those 1,000 bytes
// and then a time-out error, not an ordinary end of body.
TEST_F(HttpSessionTimeouts, ServerStallingInTheBodyEndsTheBody) {
    TestResponse stall = TestResponse::generated(50'000);
    stall.stallAfter = 1'000;
    server_.serve("/stall", stall);
    auto session = connect(shortTimeouts());
    auto response = session->openGet("/stall");
    ASSERT_NE(response, nullptr);
    std::size_t total = 0;
    std::uint32_t error = 0;
    for (;;) {
        std::size_t available = 0;
        // The way out on libcurl: the error is set here, and the loop ends with the received bytes
        // already counted.
        if (!response->queryDataAvailable(available, error)) break;
        ASSERT_GT(available, 0u) << "the stalled body must not look complete";
        char buffer[4096];
        std::size_t got = 0;
        // As the session's own readers do: never more than announced.
        const bool read = response->readData(buffer, std::min(available, sizeof buffer), got, error);
#ifndef _WIN32
        ASSERT_TRUE(read) << "libcurl has the announced bytes buffered";
#endif
        if (!read) break;  // WinHTTP may meet the time-out in the read itself
        total += got;
    }
    EXPECT_THAT(error, PlatformErrors::code(PlatformErrors::kTimeout));
    EXPECT_EQ(total, 1'000u);
}

// The receive time-out must measure how long the server is silent while the session waits, not the
// time between two calls. The pause after each read would end the download if the caller's time
// were counted.
TEST_F(HttpSessionTimeouts, SlowCallerIsNotMistakenForASilentServer) {
    server_.serve("/file", TestResponse::generated(3 * 65536));
    auto session = connect(shortTimeouts());
    auto response = session->openGet("/file");
    ASSERT_NE(response, nullptr);
    std::string received;
    for (;;) {
        std::size_t available = 0;
        std::uint32_t error = 0;
        ASSERT_TRUE(response->queryDataAvailable(available, error)) << error;
        if (available == 0) break;
        std::vector<char> buffer(available);
        std::size_t got = 0;
        ASSERT_TRUE(response->readData(buffer.data(), buffer.size(), got, error));
        received.append(buffer.data(), got);
        // Longer than the receive time-out, spent by the caller, not the server.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    }
    EXPECT_EQ(received, generatedBytes(3 * 65536));
}

// A text fetch ends at its size limit and at its deadline, whatever the pace.
TEST_F(HttpSessionTimeouts, TextFetchIsBoundedInSizeAndInTime) {
    server_.serve("/big.json", TestResponse::generated(100'000));
    TestResponse slow = TestResponse::generated(100'000);
    // Bytes keep trickling in, so a time-out on silence would not end this fetch; the deadline of
    // 800 ms for the whole text has to.
    slow.dripEvery = std::chrono::milliseconds(2);
    server_.serve("/slow.json", slow);
    HttpSessionOptions options;
    options.textDeadline = std::chrono::milliseconds(800);
    auto session = connect(options);

    std::string body = "untouched";
    // The limit is inclusive: 99,999 is one byte too few for this body, while 100,000 takes it.
    // After TooLarge the string may hold a part, so the test bounds its size and not its content.
    EXPECT_EQ(session->fetchText("/big.json", body, 99'999), HttpSession::TextFetch::TooLarge);
    EXPECT_LE(body.size(), 99'999u);
    EXPECT_EQ(session->fetchText("/big.json", body, 100'000), HttpSession::TextFetch::Received);
    EXPECT_EQ(body, generatedBytes(100'000));

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(session->fetchText("/slow.json", body, 1'000'000), HttpSession::TextFetch::TooSlow);
    // Leaves slow machines room above the 800 ms, but still fails if the fetch ran on until the
    // body's end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    std::string kept = "kept";
    // getText() obeys the same deadline, and unlike fetchText() it is held to leaving the caller's
    // string as it was.
    EXPECT_FALSE(session->getText("/slow.json", kept));
    EXPECT_EQ(kept, "kept");
    EXPECT_EQ(log(), (std::vector<std::string>{"SizeLimit /big.json limit=99999", "Deadline /slow.json",
                                               "Deadline /slow.json"}));
}

// A text of several megabytes arrives whole, in order, and is held in no more
// room than it takes (a large manifest is kept for the whole run).
TEST_F(HttpSessionTimeouts, ALargeTextIsReceivedWholeInItsOwnSize) {
    // 3,145,745 bytes; the odd 17 keeps the size off a round block boundary.
    constexpr std::size_t kSize = (3u << 20) + 17;
    server_.serve("/large.json", TestResponse::generated(kSize));
    auto session = connect({});
    std::string body;
    ASSERT_EQ(session->fetchText("/large.json", body, kSize), HttpSession::TextFetch::Received);
    EXPECT_EQ(body, generatedBytes(kSize));
    // Allows one sixteenth of slack, here 196,609 bytes. A string that grows by doubling could end
    // up with almost twice the room it needs.
    EXPECT_LT(body.capacity(), kSize + kSize / 16);
}

using HttpSessionRedirects = SessionTest;

// Covers a relative Location and then an absolute one. Three recorded requests show that each hop
// was really asked for.
TEST_F(HttpSessionRedirects, AreFollowedToTheFinalResponse) {
    server_.serve("/old", TestResponse::redirect(301, "/middle"));
    server_.serve("/middle", TestResponse::redirect(302, server_.baseUrl() + "/new"));
    server_.serve("/new", TestResponse::text("moved here"));
    auto session = connect();
    std::string body;
    ASSERT_TRUE(session->getText("/old", body));
    EXPECT_EQ(body, "moved here");
    EXPECT_EQ(server_.requests().size(), 3u);
}

// The status comes from the last hop, but the log names the path the caller asked for, not the
// redirect's target.
TEST_F(HttpSessionRedirects, ToAMissingTargetReportsTheFinalStatus) {
    server_.serve("/old", TestResponse::redirect(307, "/gone"));
    auto session = connect();
    std::string body;
    EXPECT_FALSE(session->getText("/old", body));
    EXPECT_EQ(log(), (std::vector<std::string>{"Status 404 /old"}));
}

TEST_F(HttpSessionRedirects, EndlessLoopFailsAfterTheRedirectLimit) {
    server_.serve("/loop", TestResponse::redirect(302, "/loop"));
    auto session = connect();
    std::string body;
    EXPECT_FALSE(session->getText("/loop", body));
    EXPECT_THAT(
        log(), testing::ElementsAre(PlatformErrors::logLine("ReceiveResponse /loop ", PlatformErrors::kRedirectLimit)));
    // Room for the first request and ten followed redirects.
    EXPECT_LE(server_.requests().size(), 11u);
}

// Adds a TLS server beside the plain server_ of the base fixture. A test that needs trust calls
// trusting() first and connects with the options it returns; one that wants a refusal just leaves
// that out.
class HttpSessionTls : public SessionTest {
protected:
    HttpSessionTls() : certificate_(makeTestCertificate(certDir_.path())), tlsServer_(certificate_) {}
    void SetUp() override {
        // A skip in SetUp() keeps the test body from running, so the tests need no such check of
        // their own.
        if (!testTlsAvailable()) GTEST_SKIP() << kNoTlsServer;
    }

    // Options of a session that trusts `certificate`: its CA file on Linux,
    // the user's root store on Windows (for the rest of the test). None when
    // this process cannot have the system trust it (the test skips then).
    std::optional<HttpSessionOptions> trusting(const TestCertificate& certificate) {
        // The entry stays in trusts_ until the fixture goes, so the trust lasts for the whole
        // test. A std::list leaves its entries in place when more are added.
        if (!trusts_.emplace_back(certificate).seenBySystem()) return std::nullopt;
        HttpSessionOptions options = shortTimeouts();
        options.caFile = certificate.certificate;
        return options;
    }
    std::optional<HttpSessionOptions> trusting() { return trusting(certificate_); }

    // The order of these members matters: the certificate is written into certDir_, and the server
    // is built from the certificate. They are destroyed in reverse, so the trust is dropped first
    // and the directory last.
    TempDir certDir_;
    TestCertificate certificate_;
    TestHttpServer tlsServer_;
    std::list<ScopedSystemTrust> trusts_;
};

TEST_F(HttpSessionTls, TrustedCertificateCarriesTheRequest) {
    tlsServer_.serve("/patch/version.json", TestResponse::text("secure body"));
    const auto options = trusting();
    if (!options) GTEST_SKIP() << kLateRoot;
    auto session = connect(*options, tlsServer_.baseUrl());
    EXPECT_TRUE(session->secure());
    std::string body;
    ASSERT_TRUE(session->getText("/patch/version.json", body));
    EXPECT_EQ(body, "secure body");
    EXPECT_EQ(tlsServer_.requestsFor("/patch/version.json").size(), 1u);
    EXPECT_TRUE(log().empty());
}

// trusting() is not called, so the certificate's issuer is unknown. The handshake fails before any
// HTTP is sent, which the server's empty request list confirms.
TEST_F(HttpSessionTls, UntrustedCertificateIsRefusedBeforeTheRequestGoesOut) {
    tlsServer_.serve("/patch/version.json", TestResponse::text("secret"));
    auto session = connect(shortTimeouts(), tlsServer_.baseUrl());
    std::string body;
    // TextFetch::Failed covers several kinds of failure; this record lets the caller tell a
    // refused certificate from the others.
    TransferFailure failure;
    EXPECT_EQ(session->fetchText("/patch/version.json", body, HttpSession::kNoSizeLimit, &failure),
              HttpSession::TextFetch::Failed);
    EXPECT_EQ(failure.cause, TransferFailure::Cause::CertificateRefused);
    EXPECT_TRUE(tlsServer_.requests().empty());
    EXPECT_THAT(log(), testing::ElementsAre(PlatformErrors::logLine("SendRequest /patch/version.json ",
                                                                    PlatformErrors::kUntrustedCertificate)));
}

TEST_F(HttpSessionTls, CertificateForAnotherNameIsRefused) {
    // Trusted, but made for a name this server is not reached by.
    TempDir otherDir;
    const TestCertificate elsewhere = makeTestCertificate(otherDir.path(), "patch.elsewhere.invalid");
    // A server of its own, with the certificate in a separate directory so that the fixture's
    // files stay untouched. Its issuer is trusted, which leaves the name as the one reason for
    // refusal; the cause is the same as for an unknown issuer, and the logged error tells them
    // apart.
    TestHttpServer server(elsewhere);
    server.serve("/x", TestResponse::text("secret"));
    const auto options = trusting(elsewhere);
    if (!options) GTEST_SKIP() << kLateRoot;
    auto session = connect(*options, server.baseUrl());
    std::string body;
    TransferFailure failure;
    EXPECT_EQ(session->fetchText("/x", body, HttpSession::kNoSizeLimit, &failure), HttpSession::TextFetch::Failed);
    EXPECT_EQ(failure.cause, TransferFailure::Cause::CertificateRefused);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_THAT(log(), testing::ElementsAre(
                           PlatformErrors::logLine("SendRequest /x ", PlatformErrors::kCertificateNameMismatch)));
}

// The plain server offers the same path, so a followed redirect would succeed and be noticed. The
// second redirect stays on https and must still work, in the same session and after the refusal.
TEST_F(HttpSessionTls, RedirectDownToPlainHttpIsNotFollowed) {
    server_.serve("/patch/file.bin", TestResponse::text("plain"));
    tlsServer_.serve("/patch/file.bin", TestResponse::redirect(302, server_.baseUrl() + "/patch/file.bin"));
    tlsServer_.serve("/same", TestResponse::redirect(302, "/patch/other.bin"));
    tlsServer_.serve("/patch/other.bin", TestResponse::text("still secure"));
    const auto options = trusting();
    if (!options) GTEST_SKIP() << kLateRoot;
    auto session = connect(*options, tlsServer_.baseUrl());
    std::string body;
    EXPECT_FALSE(session->getText("/patch/file.bin", body));
    EXPECT_TRUE(server_.requests().empty());
    if (PlatformErrors::runningUnderWine()) {
        // Wine's WinHTTP fails a redirect from https down to http
        // (ERROR_WINHTTP_REDIRECT_FAILED); Windows hands the 302 over as final.
        EXPECT_EQ(log(), (std::vector<std::string>{"ReceiveResponse /patch/file.bin err=12156"}));
    } else {
        EXPECT_EQ(log(), (std::vector<std::string>{"Status 302 /patch/file.bin"}));
    }
    ASSERT_TRUE(session->getText("/same", body));
    EXPECT_EQ(body, "still secure");
}

using HttpSessionConnections = SessionTest;

// Odd rounds fetch the small text and even rounds the 300,000 bytes. A connection can be used
// again once its response is read to the end, so a leftover of /b would show up as a second
// connection.
TEST_F(HttpSessionConnections, OneConnectionIsKeptAliveForSuccessiveRequests) {
    server_.serve("/a", TestResponse::text("a"));
    server_.serve("/b", TestResponse::generated(300'000));
    auto session = connect();
    for (int i = 0; i < 10; ++i) {
        std::string body;
        ASSERT_TRUE(session->getText(i % 2 ? "/a" : "/b", body));
    }
    EXPECT_EQ(server_.connectionsAccepted(), 1);
}

// Each body has its own length, 20,000 to 20,007 bytes, so an answer handed to the wrong thread is
// noticed. Eight threads with six requests each give the 48 requests checked at the end.
TEST_F(HttpSessionConnections, ThreadsShareAtMostTheConnectionCount) {
    for (int i = 0; i < 8; ++i) server_.serve("/f" + std::to_string(i), TestResponse::generated(20'000 + i));
    HttpSessionOptions options;
    options.connectionCount = 3;
    auto session = connect(options);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The loop variable t is copied because it changes while the threads run; everything else
        // is captured by reference and outlives them thanks to the join below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 6; ++i) {
                const int n = (t + i) % 8;
                std::string body;
                if (!session->getText("/f" + std::to_string(n), body) || body != generatedBytes(20'000 + n)) {
                    // Counted here and checked after the join, because a fatal assertion would
                    // leave just this lambda and not the test.
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(server_.requests().size(), 48u);
    // Wine's WinHTTP takes the per-server connection limit but does not enforce
    // it; Windows does.
    if (!PlatformErrors::runningUnderWine()) {
        EXPECT_LE(server_.connectionsAccepted(), 3);
    }
}

}  // namespace

namespace {

TEST_F(HttpSessionConnections, ProxyOfTheEnvironmentCarriesPlainRequests) {
#ifdef _WIN32
    GTEST_SKIP() << "WinHTTP takes its proxy from the system's settings, not from http_proxy";
#endif
    // The test server plays the proxy: it sees the absolute request target.
    const ScopedEnv proxy("http_proxy", server_.baseUrl().c_str());
    // libcurl honours both spellings, and an exception list inherited from the environment could
    // lead the request past the proxy.
    const ScopedEnv noProxy("no_proxy", nullptr);
    const ScopedEnv noProxyUpper("NO_PROXY", nullptr);
    // Names under .invalid are reserved and do not resolve, so this body can arrive through the
    // proxy alone.
    server_.serve("http://patch.invalid:8081/patch/version.json", TestResponse::text("via proxy"));
    auto session = connect({}, "http://patch.invalid:8081");
    std::string body;
    ASSERT_TRUE(session->getText("/patch/version.json", body));
    EXPECT_EQ(body, "via proxy");
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(server_.requests()[0].target, "http://patch.invalid:8081/patch/version.json");
}

}  // namespace
