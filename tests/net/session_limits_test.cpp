// What a session's options do to every one of its transfers: the download
// cap paces the body reads, the stop flag ends them.
#include <gtest/gtest.h>

#include <algorithm>
#include <stop_token>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/http_session.h"
#include "net/manifest_fetch.h"
#include "net/rate_limit.h"
#include "support/sample_signature.h"
#include "support/session_fixture.h"
#include "support/stepped_rate_clock.h"

namespace {

using namespace std::chrono_literals;

class SessionLimits : public SessionTest {
protected:
    // A body that takes seconds to drip, and a session that stops when `stop` is requested.
    std::unique_ptr<HttpSession> slowSessionStoppedBy(std::stop_source& stop) {
        TestResponse response = TestResponse::generated(4000);
        response.dripEvery = 5ms;
        server_.serve("/slow", std::move(response));
        HttpSessionOptions options;
        options.stop = stop.get_token();
        return connect(options);
    }
};

TEST_F(SessionLimits, TheCapPacesAllTransfersTogetherInSmallReads) {
    constexpr std::uint64_t kBody = 256 * 1024;
    constexpr std::uint64_t kRate = 64 * 1024;
    server_.serve("/a", TestResponse::generated(kBody));
    server_.serve("/b", TestResponse::generated(kBody));
    SteppedRateClock clock;
    HttpSessionOptions options;
    options.maxBytesPerSecond = kRate;
    options.rateClock = &clock;
    auto session = connect(options);

    std::string bodies[2];
    std::size_t largestChunk[2] = {0, 0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&, i] {
            auto response = session->openGet(i == 0 ? "/a" : "/b");
            ASSERT_TRUE(response);
            const BodyRead read = response->readBody(
                [&](const char* data, std::size_t size) {
                    largestChunk[i] = std::max(largestChunk[i], size);
                    bodies[i].append(data, size);
                    return true;
                },
                HttpResponse::kNoLimit, 65536);
            EXPECT_EQ(read.end, BodyRead::End::Complete);
        });
    }
    for (std::thread& reader : readers) reader.join();

    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(bodies[i], generatedBytes(kBody)) << i;
        EXPECT_LE(largestChunk[i], RateLimit(kRate).chunkLimit()) << i;
    }
    // Two bodies at one shared rate: the schedule's clock moved through at
    // least the time the rate gives them together, less the short burst.
    EXPECT_GE(clock.now() - SteppedRateClock::kStart, std::chrono::seconds(2 * kBody / kRate) - RateLimit::kBurst);
}

// Nothing can start before the manifest and its signature: even a cap of a
// byte a second does not hold them, while a file's body keeps to it.
TEST_F(SessionLimits, TheCapHoldsTheFilesButNotTheManifestNorItsSignature) {
    server_.serve("/patch/version.json", TestResponse::text(kSampleMessage));
    server_.serve("/patch/version.json.sig", TestResponse::text(bytesOfHex(kSampleSignatureHex)));
    server_.serve("/patch/timestamp.json", TestResponse::generated(4096));
    server_.serve("/patch/Data/a.res", TestResponse::generated(200));
    SteppedRateClock clock;
    HttpSessionOptions options;
    options.maxBytesPerSecond = 1;
    options.rateClock = &clock;
    auto session = connect(options);

    std::string text;
    ASSERT_EQ(fetchManifestText(*session, text, kManifestMaxBytes, kSamplePublicKey), ManifestFetch::Received);
    EXPECT_EQ(text, kSampleMessage);
    int status = 0;  // the signed metadata is fetched the same way
    ASSERT_EQ(fetchMetadataText(*session, "/patch/timestamp.json", text, 1 << 16, status), ManifestFetch::Received);
    EXPECT_TRUE(clock.sleeps().empty());

    auto response = session->openGet("/patch/Data/a.res");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->readBody([](const char*, std::size_t) { return true; }).end, BodyRead::End::Complete);
    EXPECT_GE(clock.slept(), std::chrono::seconds(200) - RateLimit::kBurst);
}

// A session given another's cap (a mirror's, the run's) keeps to it, whatever
// its own rate: two bodies read at once through the two sessions take as long
// as through one.
TEST_F(SessionLimits, ASessionSharingAnothersCapKeepsToItTogetherWithIt) {
    constexpr std::uint64_t kBody = 128 * 1024;
    constexpr std::uint64_t kRate = 64 * 1024;
    server_.serve("/a", TestResponse::generated(kBody));
    SteppedRateClock clock;
    HttpSessionOptions options;
    options.maxBytesPerSecond = kRate;
    options.rateClock = &clock;
    auto first = connect(options);
    options.maxBytesPerSecond = 100 * kRate;
    options.sharedRateLimit = first->rateLimit();
    auto second = connect(options);
    ASSERT_TRUE(first->rateLimit());
    EXPECT_EQ(second->rateLimit(), first->rateLimit());

    std::vector<std::thread> readers;
    for (HttpSession* session : {first.get(), second.get()}) {
        readers.emplace_back([session] {
            std::string body;
            EXPECT_TRUE(session->getText("/a", body));
            EXPECT_EQ(body.size(), std::size_t{kBody});
        });
    }
    for (std::thread& reader : readers) reader.join();
    EXPECT_GE(clock.now() - SteppedRateClock::kStart, std::chrono::seconds(2 * kBody / kRate) - RateLimit::kBurst);
}

TEST_F(SessionLimits, WithoutACapNothingWaits) {
    server_.serve("/a", TestResponse::generated(300'000));
    SteppedRateClock clock;
    HttpSessionOptions options;
    options.rateClock = &clock;
    auto session = connect(options);
    std::string body;
    ASSERT_TRUE(session->getText("/a", body));
    EXPECT_EQ(body.size(), 300'000u);
    EXPECT_TRUE(clock.sleeps().empty());
}

// 512 KB at 256 KB/s take two seconds, far past the text deadline; the waits
// the cap imposed do not count against the server.
TEST_F(SessionLimits, TheCapsWaitsDoNotCountAgainstTheTextDeadline) {
    server_.serve("/patch/version.json", TestResponse::generated(512 * 1024));
    HttpSessionOptions options;
    options.maxBytesPerSecond = 256 * 1024;
    options.textDeadline = 500ms;
    auto session = connect(options);
    std::string body;
    EXPECT_EQ(session->fetchText("/patch/version.json", body, 1'000'000), HttpSession::TextFetch::Received);
    EXPECT_EQ(body.size(), 512u * 1024u);
}

TEST_F(SessionLimits, AStopEndsTheBodyAtTheNextChunkAndRefusesNewRequests) {
    // The stop must not wait for the end of the slow body.
    std::stop_source stop;
    auto session = slowSessionStoppedBy(stop);

    auto response = session->openGet("/slow");
    ASSERT_TRUE(response);
    std::uint64_t received = 0;
    const BodyRead read = response->readBody([&](const char*, std::size_t size) {
        received += size;
        stop.request_stop();
        return true;
    });
    EXPECT_EQ(read.end, BodyRead::End::Stopped);
    EXPECT_EQ(read.bytes, received);
    EXPECT_LT(received, 4000u);
    EXPECT_TRUE(session->stopRequested());

    EXPECT_EQ(session->openGet("/slow"), nullptr);
    EXPECT_EQ(server_.requestsFor("/slow").size(), 1u) << "no request once stopped";
    EXPECT_EQ(log(), std::vector<std::string>{"Stopped /slow"});
}

}  // namespace
