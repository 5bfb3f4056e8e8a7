/*
 * Checks that a queue fed by several threads and drained by one gives back what was posted:
 * nothing while empty, each poster's items in their own order, and payloads cut off from the
 * variables they came from. Events, page commands and the end of input come out of the same
 * waitNext call, so the reader tells them apart by the variant's alternative.
 */
#include "ui/event_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

TEST(EventQueueTest, EmptyQueueGivesNothing) {
    EventQueue queue;
    EXPECT_FALSE(queue.waitNext(std::chrono::milliseconds(0)).has_value());
}

TEST(EventQueueTest, KeepsEachPostersOrderAndLosesNothing) {
    EventQueue queue;
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number travels as the installed version and the counter as the latest one, so
        // the reader knows whose event it holds and which is due.
        posters.emplace_back([&queue, t] {
            for (int i = 0; i < kEach; ++i) PostVersions(queue, t, i);
        });
    }
    posters.emplace_back([&queue] {
        queue.postCommand(u"{\"action\":\"cancel\"}");
        queue.postInputEnded();
    });

    std::vector<int> next(kThreads, 0);
    int commands = 0;
    int ends = 0;
    // 4 posters of 2000 events, plus one command and one end, make 8002 items, read while the
    // posters may still be running.
    for (int received = 0; received < kThreads * kEach + 2; ++received) {
        auto item = queue.waitNext(std::chrono::seconds(30));
        ASSERT_TRUE(item.has_value());
        if (auto* event = std::get_if<UiEvent>(&*item)) {
            const VersionPair* versions = event->get<VersionPair>();
            ASSERT_NE(versions, nullptr);
            const auto poster = static_cast<std::size_t>(versions->installed);
            // Order is checked per poster only, since the threads may interleave in any way.
            EXPECT_EQ(versions->latest, next[poster]);
            ++next[poster];
        } else if (auto* command = std::get_if<PageCommandText>(&*item)) {
            EXPECT_EQ(command->text, u"{\"action\":\"cancel\"}");
            EXPECT_EQ(ends, 0);  // the command was posted before the end
            ++commands;
        } else {
            ++ends;
        }
    }
    for (std::thread& poster : posters) poster.join();
    EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
    EXPECT_EQ(commands, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(queue.waitNext(std::chrono::milliseconds(0)).has_value());
}

TEST(EventQueueTest, EventsKeepTheirOwnPayloads) {
    EventQueue queue;
    std::string text = "Pret a jouer.";
    PostStatus(queue, text);
    // Changed after posting: an event that still referred to this string would read "changed"
    // below.
    text = "changed";
    ProgressRecord record{5, 1, 2, 3, "a\\b", 1, 2};
    PostProgress(queue, record);
    record.currentFile = "other";
    auto status = queue.waitNext(std::chrono::seconds(1));
    auto progress = queue.waitNext(std::chrono::seconds(1));
    ASSERT_TRUE(status && progress);
    EXPECT_EQ(std::get<UiEvent>(*status).get<StatusText>()->text, "Pret a jouer.");
    EXPECT_EQ(std::get<UiEvent>(*progress).get<ProgressUpdate>()->record.currentFile, "a\\b");
}

}  // namespace
