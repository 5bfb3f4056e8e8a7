#include "update/steps/progress_tracker.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/fake_clock.h"
#include "support/recording_channel.h"

namespace {

class ProgressTrackerTest : public ::testing::Test {
protected:
    RecordingChannel channel;
    FakeClock clock;
    ProgressTracker tracker{channel, clock};
};

TEST_F(ProgressTrackerTest, ByteUpdatesPostAtMostEvery100Ms) {
    tracker.start(1000, 4);
    tracker.addBytes(10);  // 0 ms since start: nothing
    clock.advanceMs(99);
    tracker.addBytes(10);  // 99 ms: nothing
    EXPECT_TRUE(channel.progress().empty());
    clock.advanceMs(1);
    tracker.addBytes(10);  // 100 ms: posted
    tracker.addBytes(10);  // same instant: nothing
    clock.advanceMs(50);
    tracker.addBytes(10);
    ASSERT_EQ(channel.progress().size(), 1u);
    EXPECT_EQ(channel.progress()[0].downloadedBytes, 30u);
}

// A finished item is posted as bytes are, at most every 100 ms (one wake-up
// of the host per file would cost a small-file install dearly), except the
// last, which is posted at once so that a step always ends on its count.
TEST_F(ProgressTrackerTest, ItemDonePostsLikeBytesAndTheLastAtOnce) {
    tracker.start(1000, 3);
    tracker.setCurrentItem("Data\\a.res");
    tracker.addBytes(400);
    EXPECT_EQ(tracker.itemDone(), 1u);  // 0 ms since start: nothing
    EXPECT_TRUE(channel.progress().empty());
    clock.advanceMs(100);
    EXPECT_EQ(tracker.itemDone(), 2u);
    EXPECT_EQ(tracker.itemDone(), 3u);  // the same instant, but the last
    const auto records = channel.progress();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].fileIndex, 2);
    EXPECT_EQ(records[1].fileIndex, 3);
    EXPECT_EQ(records[1].fileCount, 3);
    EXPECT_EQ(records[1].percent, 40);
    EXPECT_EQ(records[1].totalBytes, 1000u);
    EXPECT_EQ(records[1].currentFile, "Data\\a.res");
}

TEST_F(ProgressTrackerTest, PercentIsClampedAndZeroTotalMeansDone) {
    struct Case {
        std::uint64_t total;
        std::uint64_t bytes;
        std::int32_t percent;
    };
    for (const Case c :
         {Case{0, 0, 100}, Case{0, 500, 100}, Case{1000, 999, 99}, Case{1000, 2500, 100}, Case{3, 1, 33}}) {
        tracker.start(c.total, 1);
        tracker.addBytes(c.bytes);
        tracker.post(true);
        const ProgressRecord last = channel.progress().back();
        EXPECT_EQ(last.percent, c.percent) << c.total << " " << c.bytes;
        EXPECT_EQ(last.downloadedBytes, c.bytes);
    }
}

TEST_F(ProgressTrackerTest, SpeedIsTheAverageAndZeroInTheFirstTenthOfASecond) {
    tracker.start(10'000'000, 1);
    tracker.addBytes(1'000'000);
    clock.advanceMs(100);
    tracker.post(true);  // exactly 0.1 s: still 0
    EXPECT_EQ(channel.progress().back().speed, 0u);
    clock.advanceMs(400);
    tracker.post(true);  // 1 MB in 0.5 s
    EXPECT_EQ(channel.progress().back().speed, 2'000'000u);
}

TEST_F(ProgressTrackerTest, TakeBackRemovesAFailedAttemptSilently) {
    tracker.start(100, 1);
    tracker.addBytes(60);
    tracker.takeBack(60);
    EXPECT_TRUE(channel.progress().empty());
    EXPECT_EQ(tracker.bytesDone(), 0u);
}

TEST_F(ProgressTrackerTest, StartResetsTheStep) {
    tracker.start(100, 2);
    tracker.setCurrentItem("a");
    tracker.addBytes(100);
    tracker.itemDone();
    clock.advanceMs(1000);
    tracker.start(50, 1);
    tracker.post(true);
    const ProgressRecord r = channel.progress().back();
    EXPECT_EQ(r.downloadedBytes, 0u);
    EXPECT_EQ(r.fileIndex, 0);
    EXPECT_EQ(r.fileCount, 1);
    EXPECT_EQ(r.currentFile, "");
    EXPECT_EQ(r.speed, 0u);
}

// The step downloads `bytesPerSecond` for `seconds`, posting every 500 ms;
// returns the time left of the last record.
std::int64_t downloadFor(ProgressTracker& tracker, FakeClock& clock, RecordingChannel& channel, int seconds,
                         std::uint64_t bytesPerSecond) {
    for (int half = 0; half < seconds * 2; ++half) {
        clock.advanceMs(500);
        tracker.addBytes(bytesPerSecond / 2);
    }
    return channel.progress().back().secondsLeft;
}

TEST_F(ProgressTrackerTest, TimeLeftIsUnknownDuringTheWarmUpThenBytesLeftOverTheRate) {
    tracker.start(100'000'000, 1);
    clock.advanceMs(3000);
    tracker.post(true);  // waiting for the first byte does not count
    EXPECT_EQ(channel.progress().back().secondsLeft, -1);
    // 1 MB/s; bytes flow from the first record that has some (3.5 s).
    EXPECT_EQ(downloadFor(tracker, clock, channel, 2, 1'000'000), -1);
    clock.advanceMs(500);
    tracker.addBytes(500'000);  // 2 s of data: 97.5 MB left at 1 MB/s
    EXPECT_EQ(channel.progress().back().secondsLeft, 98);
}

TEST_F(ProgressTrackerTest, TimeLeftFollowsTheRateSmoothly) {
    tracker.start(1'000'000'000, 1);
    const std::int64_t steady = downloadFor(tracker, clock, channel, 10, 10'000'000);
    EXPECT_EQ(steady, 90);  // 900 MB at 10 MB/s
    // The rate halves: the estimate grows, but not at once to the new rate's 170 s.
    const std::int64_t afterOneSecond = downloadFor(tracker, clock, channel, 1, 5'000'000);
    EXPECT_GT(afterOneSecond, 95);
    EXPECT_LT(afterOneSecond, 130);
    const std::int64_t settled = downloadFor(tracker, clock, channel, 60, 5'000'000);
    EXPECT_NEAR(static_cast<double>(settled), 119.0, 2.0);  // 595 MB at 5 MB/s
}

TEST_F(ProgressTrackerTest, TimeLeftIsUnknownWhenTheRateDropsToNothingOrNothingIsLeft) {
    tracker.start(1000, 1);
    EXPECT_EQ(downloadFor(tracker, clock, channel, 3, 200), 2);  // 400 bytes at 200 B/s
    tracker.takeBack(600);                                       // the attempt failed: all 1000 bytes left
    downloadFor(tracker, clock, channel, 60, 0);
    EXPECT_EQ(channel.progress().back().secondsLeft, -1);  // a minute without a byte
    clock.advanceMs(500);
    tracker.addBytes(1000);  // all there
    EXPECT_EQ(channel.progress().back().secondsLeft, -1);
}

TEST_F(ProgressTrackerTest, StartForgetsTheRateOfTheLastStep) {
    tracker.start(100'000'000, 1);
    downloadFor(tracker, clock, channel, 4, 1'000'000);
    EXPECT_GE(channel.progress().back().secondsLeft, 0);
    tracker.start(100'000'000, 1);
    downloadFor(tracker, clock, channel, 1, 1'000'000);
    EXPECT_EQ(channel.progress().back().secondsLeft, -1);
}

}  // namespace

namespace {

// Many workers finishing items at once: the records reach the page in the
// order they were made, so the counts never go back and the last record is
// the final state of the step.
TEST(ProgressTrackerOrder, RecordsFromManyThreadsArriveInOrder) {
    RecordingChannel channel;
    ProgressTracker tracker(channel);  // real clock: posts are throttled, the last item's is not
    constexpr int kThreads = 8;
    constexpr int kItemsEach = 250;
    tracker.start(kThreads * kItemsEach * 10, kThreads * kItemsEach);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kItemsEach; ++i) {
                tracker.addBytes(10);
                tracker.itemDone();
            }
        });
    for (std::thread& t : threads) t.join();

    const auto records = channel.progress();
    ASSERT_FALSE(records.empty());
    for (std::size_t i = 1; i < records.size(); ++i) {
        ASSERT_LE(records[i - 1].fileIndex, records[i].fileIndex) << i;
        ASSERT_LE(records[i - 1].downloadedBytes, records[i].downloadedBytes) << i;
    }
    EXPECT_EQ(records.back().fileIndex, kThreads * kItemsEach);
    EXPECT_EQ(records.back().percent, 100);
}

// A step that reports every 50 items, on many threads: each multiple of 50 and
// the last item give one record with exactly that count and the name of the
// item that reached it, in order.
TEST(ProgressTrackerOrder, EveryFiftyItemsOneRecordWithItsOwnCount) {
    RecordingChannel channel;
    FakeClock clock;  // stands still: no record but the marked ones
    ProgressTracker tracker(channel, clock);
    constexpr int kThreads = 8;
    constexpr int kItemsEach = 251;
    std::vector<std::string> names(kThreads * kItemsEach + 1);  // by count, each written by one thread
    tracker.start(0, kThreads * kItemsEach);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kItemsEach; ++i) {
                const std::string name = std::to_string(t) + "/" + std::to_string(i);
                const std::uint32_t n = tracker.itemDone(name, 50);
                if (n % 50 == 0 || n == kThreads * kItemsEach) names[n] = name;
            }
        });
    for (std::thread& t : threads) t.join();

    const auto records = channel.progress();
    ASSERT_EQ(records.size(), 41u);  // 40 multiples of 50 in 2008, and the last
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::int32_t expected = i < 40 ? static_cast<std::int32_t>((i + 1) * 50) : kThreads * kItemsEach;
        EXPECT_EQ(records[i].fileIndex, expected) << i;
        EXPECT_EQ(records[i].currentFile, names[static_cast<std::size_t>(expected)]) << i;
    }
}

}  // namespace
