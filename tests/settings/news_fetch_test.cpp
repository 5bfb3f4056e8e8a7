#include "settings/news_fetch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "settings/settings_commands.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace {

// The mutex guards events_, since post and waitFor may run on different threads.
class CapturingChannel : public UiChannel {
public:
    void post(UiEvent event) override {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
        // Notifying while the lock is held keeps a waiter from returning, and its test from
        // destroying the channel, while arrived_ is still in use.
        arrived_.notify_all();
    }
    // The events posted so far, after waiting (bounded) for at least `count`.
    std::vector<UiEvent> waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate is tested before waiting, so an event posted earlier is not missed. After
        // 30 seconds the wait gives up and the copy returned may hold fewer than `count` events,
        // so callers check its size.
        arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return events_.size() >= count; });
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<UiEvent> events_;
};

// Short limits make a dripping answer fail within about two seconds, well inside the 30 seconds
// that waitFor allows.
HttpSessionOptions boundedOptions() {
    HttpSessionOptions options;
    options.connectTimeout = std::chrono::milliseconds(5000);
    options.receiveTimeout = std::chrono::milliseconds(5000);
    options.lowSpeedTime = std::chrono::seconds(1);
    options.textDeadline = std::chrono::seconds(2);
    return options;
}

using News = std::optional<std::string>;

// One fetch from `server`'s news path answered with `response`; the document
// of the one event posted.
class NewsFetchTest : public InstallDirTest {
protected:
    News fetch(const std::string& baseUrl) {
        CapturingChannel channel;
        NewsFetch(channel, baseUrl, install_.sessionOptions(boundedOptions()));
        const std::vector<UiEvent> events = channel.waitFor(1);
        EXPECT_EQ(events.size(), 1u);
        if (events.empty()) return {};
        const auto* news = events[0].get<NewsArrived>();
        EXPECT_NE(news, nullptr);
        return news ? news->document : std::nullopt;
    }
    News fetchAnswer(TestResponse response) {
        server_.serve("/api/news.json", std::move(response));
        return fetch(server_.baseUrl());
    }

    TestHttpServer server_;
};

struct NewsCase {
    const char* name;
    TestResponse response;
    bool ok;
};

TEST_F(NewsFetchTest, OkOnlyForAStatus200BodyOfOneTo262144Bytes) {
    const NewsCase cases[] = {
        {"exactly at the limit", TestResponse::text(std::string(kNewsMaxBytes, 'n')), true},
        {"one byte over the limit", TestResponse::text(std::string(kNewsMaxBytes + 1, 'n')), false},
        {"far over the limit", TestResponse::generated(8u << 20), false},
        {"chunked at the limit",
         [] {
             TestResponse r = TestResponse::text(std::string(kNewsMaxBytes, 'c'));
             r.chunked = true;
             return r;
         }(),
         true},
        {"empty body", TestResponse::text(""), false},
        {"dripping (low speed)",
         [] {
             TestResponse r = TestResponse::text(std::string(2000, 'd'));
             r.dripEvery = std::chrono::milliseconds(100);
             return r;
         }(),
         false},
        {"not found", TestResponse::text("{\"items\":[]}", 404), false},
        {"server error", TestResponse::text("{\"items\":[]}", 500), false},
    };
    for (const NewsCase& c : cases) {
        const News news = fetchAnswer(c.response);
        if (c.ok) {
            EXPECT_EQ(news, c.response.body) << c.name;
        } else {
            EXPECT_EQ(news, std::nullopt) << c.name;
        }
    }
    for (const RecordedRequest& request : server_.requests()) {
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.path, "/api/news.json");
    }
}

TEST_F(NewsFetchTest, BodyIsPassedOnByteForByte) {
    const std::string document = "{\"t\":\"a\\\"b\"}\n\x01\xc3\xa9\xff";
    EXPECT_EQ(fetchAnswer(TestResponse::text(document)), document);
}

TEST_F(NewsFetchTest, UnreachableServerOrBadUrlIsNotOk) {
    EXPECT_EQ(fetch("http://127.0.0.1:" + std::to_string(unusedLocalPort())), std::nullopt);
    EXPECT_EQ(fetch("not a url"), std::nullopt);
}

TEST_F(NewsFetchTest, StartNewsFetchPostsFromItsOwnThread) {
    server_.serve("/api/news.json", TestResponse::text("{\"items\":[]}"));
    CapturingChannel channel;
    startNewsFetch(channel, install_.context(server_.baseUrl()));
    const std::vector<UiEvent> events = channel.waitFor(1);
    ASSERT_EQ(events.size(), 1u);
    const auto* news = events[0].get<NewsArrived>();
    ASSERT_NE(news, nullptr);
    EXPECT_EQ(news->document, "{\"items\":[]}");
}

}  // namespace
