// The run service: one run at a time on a thread of its own, RunEnded as the
// last event of every run however it ends, a stop of its own for each run,
// and the memory of the last examination shared by one service's runs only.
#include "ui/run_service.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ui/event_queue.h"

namespace {

// The events of one run, up to and with its RunEnded.
std::vector<UiEvent> eventsUntilEnd(EventQueue& queue) {
    std::vector<UiEvent> events;
    for (;;) {
        HostItem item = queue.next();
        auto* event = std::get_if<UiEvent>(&item);
        if (!event) continue;
        events.push_back(*event);
        if (event->get<RunEnded>()) return events;
    }
}

RunResult endOf(EventQueue& queue) { return eventsUntilEnd(queue).back().get<RunEnded>()->result; }

class RunServiceTest : public ::testing::Test {
protected:
    std::shared_ptr<EventQueue> queue = std::make_shared<EventQueue>();
};

TEST_F(RunServiceTest, ARunGoesOnItsOwnThreadOneAtATimeAndEndsWithItsOutcome) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<std::thread::id> ranOn;
    RunService runs(queue, [&](RunKind kind, UiChannel& events, std::stop_token, VerificationMemory&) -> RunResult {
        if (kind == RunKind::Update) {
            ranOn.set_value(std::this_thread::get_id());
            released.wait();
            PostStatus(events, "A jour.");
            return UpdateOutcome::UpToDate;
        }
        return CheckOutcome::Intact;
    });
    ASSERT_TRUE(started(runs.start(RunKind::Update)));
    EXPECT_NE(ranOn.get_future().get(), std::this_thread::get_id());
    for (RunKind other : {RunKind::Update, RunKind::Verify, RunKind::Repair}) {
        const RunStart refused = runs.start(other);
        ASSERT_FALSE(started(refused));
        EXPECT_EQ(std::get<RunRefusal>(refused), RunRefusal::Busy);
    }
    release.set_value();
    const std::vector<UiEvent> events = eventsUntilEnd(*queue);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].get<StatusText>()->text, "A jour.");
    EXPECT_EQ(events[1].get<RunEnded>()->result, RunResult(UpdateOutcome::UpToDate));

    // Once its RunEnded is in, the next run may start at once.
    ASSERT_TRUE(started(runs.start(RunKind::Verify)));
    EXPECT_EQ(endOf(*queue), RunResult(CheckOutcome::Intact));
}

TEST_F(RunServiceTest, AnEngineThatThrowsEndsTheRunAsFailed) {
    RunService runs(queue, [](RunKind, UiChannel&, std::stop_token, VerificationMemory&) -> RunResult {
        throw std::runtime_error("a run that broke");
    });
    const std::pair<RunKind, RunResult> cases[] = {{RunKind::Update, UpdateOutcome::Failed},
                                                   {RunKind::Verify, CheckOutcome::Failed},
                                                   {RunKind::Repair, CheckOutcome::Failed}};
    for (const auto& [kind, expected] : cases) {
        ASSERT_TRUE(started(runs.start(kind)));
        EXPECT_EQ(endOf(*queue), expected);
    }
}

TEST_F(RunServiceTest, NoThreadMeansNoRunNoEventAndAnOpenGate) {
    int engineCalls = 0;
    RunService runs(
        queue,
        [&](RunKind, UiChannel&, std::stop_token, VerificationMemory&) -> RunResult {
            ++engineCalls;
            return UpdateOutcome::UpToDate;
        },
        [](std::function<void()>) { throw std::runtime_error("no thread"); });
    for (int attempt = 0; attempt < 2; ++attempt) {
        const RunStart start = runs.start(RunKind::Update);
        ASSERT_FALSE(started(start));
        EXPECT_EQ(std::get<RunRefusal>(start), RunRefusal::NoThread) << "not Busy: the gate stayed open";
    }
    EXPECT_EQ(engineCalls, 0);
    EXPECT_FALSE(queue->waitNext(std::chrono::milliseconds(0)).has_value());
}

TEST_F(RunServiceTest, EachRunHasItsOwnStop) {
    std::vector<std::function<void()>> held;
    std::vector<bool> stopped;
    RunService runs(
        queue,
        [&](RunKind, UiChannel&, std::stop_token stop, VerificationMemory&) -> RunResult {
            stopped.push_back(stop.stop_requested());
            return stop.stop_requested() ? UpdateOutcome::Stopped : UpdateOutcome::Updated;
        },
        [&](std::function<void()> job) { held.push_back(std::move(job)); });

    RunStart first = runs.start(RunKind::Update);
    ASSERT_TRUE(started(first));
    std::get<RunTicket>(first).requestStop();
    held.at(0)();
    EXPECT_EQ(endOf(*queue), RunResult(UpdateOutcome::Stopped));

    ASSERT_TRUE(started(runs.start(RunKind::Update)));
    held.at(1)();
    EXPECT_EQ(endOf(*queue), RunResult(UpdateOutcome::Updated));
    std::get<RunTicket>(first).requestStop();  // a late stop of an ended run reaches nothing
    EXPECT_EQ(stopped, (std::vector<bool>{true, false}));
}

// A repair right after a verify reuses its examination: both runs of one
// service see the same memory; another host's service has its own.
TEST_F(RunServiceTest, TheRunsOfOneServiceShareTheExaminationMemory) {
    std::vector<VerificationMemory*> seen;
    const auto engine = [&](RunKind, UiChannel&, std::stop_token, VerificationMemory& memory) -> RunResult {
        seen.push_back(&memory);
        return CheckOutcome::Intact;
    };
    RunService one(queue, engine);
    RunService other(queue, engine);
    for (RunService* runs : {&one, &one, &other}) {
        ASSERT_TRUE(started(runs->start(RunKind::Verify)));
        endOf(*queue);
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_NE(seen[0], seen[2]);
}

// Runs are never waited for: a host may go away while one goes on.
TEST_F(RunServiceTest, ARunOutlivesItsServiceAndStillEnds) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    {
        RunService runs(queue, [released](RunKind, UiChannel& events, std::stop_token, VerificationMemory& memory) {
            released.wait();
            memory.invalidate();
            PostStatus(events, "Pret a jouer.");
            return RunResult(UpdateOutcome::Updated);
        });
        ASSERT_TRUE(started(runs.start(RunKind::Update)));
    }
    release.set_value();
    const std::vector<UiEvent> events = eventsUntilEnd(*queue);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].get<RunEnded>()->result, RunResult(UpdateOutcome::Updated));
}

}  // namespace
