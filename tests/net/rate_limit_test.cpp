// The download cap's schedule, on a clock that moves only when slept on.
#include "net/rate_limit.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <chrono>
#include <functional>
#include <vector>

#include "support/stepped_rate_clock.h"

namespace {

using namespace std::chrono_literals;
using std::chrono::nanoseconds;

using SteppedClock = SteppedRateClock;

TEST(RateLimit, AReaderKeepsToTheRateAfterAShortBurst) {
    SteppedClock clock;
    RateLimit limit(10 * 1024, clock);
    // The first tenth of a second of the rate passes at once...
    EXPECT_EQ(limit.take(1024), 0ns);
    // ...then each KB costs a tenth of a second.
    EXPECT_EQ(limit.take(1024), 100ms);
    EXPECT_EQ(limit.take(2048), 300ms);

    // Read as fast as the cap allows: 100 KB take 10 s, less the burst.
    SteppedClock fresh;
    RateLimit paced(10 * 1024, fresh);
    nanoseconds waited{0};
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(paced.pace(1024, {}, waited));
    EXPECT_EQ(fresh.slept(), 9900ms);
    EXPECT_EQ(waited, 9900ms);
    for (nanoseconds slice : fresh.sleeps()) EXPECT_LE(slice, RateLimit::kWaitSlice);
}

TEST(RateLimit, ConcurrentReadersShareOneRate) {
    SteppedClock clock;
    RateLimit limit(1024, clock);
    // Four readers each take 1 KB at the same instant: together they owe four
    // seconds, so the last one waits nearly that long, not one second.
    std::vector<nanoseconds> waits;
    for (int reader = 0; reader < 4; ++reader) waits.push_back(limit.take(1024));
    EXPECT_EQ(waits, (std::vector<nanoseconds>{900ms, 1900ms, 2900ms, 3900ms}));
}

TEST(RateLimit, AQuietSpellBuysOnlyTheShortBurst) {
    SteppedClock clock;
    RateLimit limit(1024, clock);
    EXPECT_EQ(limit.take(1024), 900ms);
    clock.advance(60s);  // nothing read for a minute
    EXPECT_EQ(limit.take(512), 400ms);
    EXPECT_EQ(limit.take(1024), 1400ms);
}

TEST(RateLimit, LargeCountsDoNotOverflow) {
    SteppedClock clock;
    RateLimit limit(1000, clock);
    // bytes * 10^9 would not fit in 64 bits.
    const std::uint64_t bytes = (std::uint64_t{1} << 40) + 7;
    EXPECT_EQ(limit.take(bytes),
              nanoseconds(std::chrono::seconds(bytes / 1000)) + nanoseconds((bytes % 1000) * 1'000'000) - 100ms);
}

TEST(RateLimit, AStopEndsTheWaitAtTheNextSlice) {
    SteppedClock clock;
    RateLimit limit(1024, clock);
    std::stop_source stop;
    clock.onSleep = [&] { stop.request_stop(); };
    nanoseconds waited{0};
    EXPECT_FALSE(limit.pace(10 * 1024, stop.get_token(), waited));
    EXPECT_EQ(clock.sleeps(), (std::vector<nanoseconds>{RateLimit::kWaitSlice}));
    EXPECT_EQ(waited, RateLimit::kWaitSlice);
    EXPECT_FALSE(limit.pace(1, stop.get_token(), waited)) << "a requested stop fails even a read with nothing to wait";
}

TEST(RateLimit, ChunksAreATenthOfTheRateButNotTiny) {
    SteppedClock clock;
    EXPECT_EQ(RateLimit(100, clock).chunkLimit(), 1024u);
    EXPECT_EQ(RateLimit(512 * 1024, clock).chunkLimit(), 52428u);
}

}  // namespace
