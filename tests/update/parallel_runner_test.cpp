/*
 * Runs small callbacks through runParallel and checks its contract: how item indices and worker
 * numbers are handed out, and when the run answers false. A failing item, a throwing item and a
 * raised stop token all lead to false, and items not yet handed out stay unstarted. The callbacks
 * run on worker threads, so the tests guard what they record with a mutex or an atomic unless
 * there is a single worker.
 */
#include "update/steps/parallel_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stop_token>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(ParallelRunner, NoItemsStartsNoThread) {
    std::atomic<int> calls{0};
    EXPECT_TRUE(runParallel(0, 4, [&](std::uint32_t, std::int32_t) { return ++calls, true; }));
    EXPECT_EQ(calls.load(), 0);
}

TEST(ParallelRunner, EveryItemOnceAndNoMoreThreadsThanItems) {
    // `workers` is the most workers allowed: the smaller of items and threads, with a thread count
    // below 1 taken as 1. So 3 items on 8 threads give 3, and 10 items on -2 threads give 1.
    struct Case {
        std::uint32_t count;
        int threads;
        std::size_t workers;
    };
    for (const Case c : {Case{3, 8, 3}, Case{10, 0, 1}, Case{10, -2, 1}, Case{50, 4, 4}}) {
        std::mutex lock;
        std::multiset<std::uint32_t> seen;
        std::set<std::int32_t> workers;
        std::set<std::thread::id> threads;
        const bool ok = runParallel(c.count, c.threads, [&](std::uint32_t i, std::int32_t w) {
            std::lock_guard<std::mutex> guard(lock);
            seen.insert(i);
            workers.insert(w);
            threads.insert(std::this_thread::get_id());
            return true;
        });
        EXPECT_TRUE(ok);
        ASSERT_EQ(seen.size(), c.count);
        // The total was matched above, so one hit per index rules out both repeats and strays.
        for (std::uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(seen.count(i), 1u) << i;
        // An upper bound, not equality: a quick worker may take several items before another gets
        // its first.
        EXPECT_LE(workers.size(), c.workers);
        EXPECT_LE(threads.size(), c.workers);
        for (std::int32_t w : workers) EXPECT_LT(w, static_cast<std::int32_t>(c.workers));
    }
}

// Item 5 fails while 4 and 6 are in flight: both finish, 7..9 never start.
TEST(ParallelRunner, FailureStopsHandingOutItems) {
    std::mutex lock;
    std::condition_variable cv;
    std::set<std::uint32_t> started, finished;
    bool released = false;
    // Needs three workers: items 4, 5 and 6 wait for one another, so with fewer the run would
    // hang.
    const bool ok = runParallel(10, 3, [&](std::uint32_t i, std::int32_t) {
        std::unique_lock<std::mutex> guard(lock);
        started.insert(i);
        cv.notify_all();
        if (i == 4 || i == 6) {
            cv.wait(guard, [&] { return released; });
            // Leave item 5's worker time to raise the stop flag.
            guard.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            guard.lock();
        } else if (i == 5) {
            // Fail only once 4 and 6 are both running.
            cv.wait(guard, [&] { return started.count(4) && started.count(6); });
            // Set under the lock that the waiting predicate reads under, so 4 and 6 can't miss the
            // wake-up.
            released = true;
            cv.notify_all();
            return false;
        }
        finished.insert(i);
        return true;
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(finished.count(4));
    EXPECT_TRUE(finished.count(6));
    for (std::uint32_t i = 7; i < 10; ++i) EXPECT_FALSE(started.count(i)) << i;
}

TEST(ParallelRunner, ThrowingItemFailsTheRun) {
    std::atomic<int> after{0};
    // With one worker, items 3 to 19 could start only after item 2 threw, so `after` shows whether
    // the run went on. The exception must come back as false, not leave runParallel.
    const bool ok = runParallel(20, 1, [&](std::uint32_t i, std::int32_t) -> bool {
        if (i == 2) throw std::runtime_error("boom");
        if (i > 2) ++after;
        return true;
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(after.load(), 0);
}

}  // namespace

namespace {

// The stop flag is raised inside item 2 on a single worker: it finishes, no
// later item starts, and the run reports that it did not complete.
TEST(ParallelRunner, AStopRequestEndsTheHandingOutOfItems) {
    std::stop_source stop;
    std::vector<std::uint32_t> ran;
    const bool ok = runParallel(
        10, 1,
        [&](std::uint32_t i, std::int32_t) {
            // No lock needed: one worker runs the items one after another.
            ran.push_back(i);
            if (i == 2) stop.request_stop();
            return true;
        },
        stop.get_token());
    // False although each item returned true: a stopped run counts as incomplete.
    EXPECT_FALSE(ok);
    EXPECT_EQ(ran, (std::vector<std::uint32_t>{0, 1, 2}));

    std::atomic<int> calls{0};
    EXPECT_FALSE(runParallel(
        5, 3, [&](std::uint32_t, std::int32_t) { return ++calls, true; }, stop.get_token()));
    EXPECT_EQ(calls.load(), 0) << "raised before the start: nothing runs";
    // A live token that nobody raises must not change the result.
    const std::stop_source notRequested;
    EXPECT_TRUE(runParallel(
        5, 3, [&](std::uint32_t, std::int32_t) { return ++calls, true; }, notRequested.get_token()));
    EXPECT_EQ(calls.load(), 5);
}

}  // namespace
