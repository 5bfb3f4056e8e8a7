// The run gate: one run at a time on a thread of its own, the gate open again
// on every way out, and the page commands' refusal.
#include "ui/run_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// Bounded wait for the gate to open after a run's thread has finished.
bool opensSoon(const RunGate& gate) {
    for (int i = 0; i < 500 && gate.busy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !gate.busy();
}

TEST(RunGate, RunsTheWorkOnAnotherThreadAndOpensWhenItReturns) {
    RunGate gate;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<std::thread::id> ranOn;
    ASSERT_TRUE(gate.tryStart([&ranOn, released] {
        ranOn.set_value(std::this_thread::get_id());
        released.wait();
    }));
    EXPECT_NE(ranOn.get_future().get(), std::this_thread::get_id());
    EXPECT_TRUE(gate.busy());
    EXPECT_FALSE(gate.tryStart([] {}));   // one run at a time
    release.set_value();
    EXPECT_TRUE(opensSoon(gate));
    EXPECT_TRUE(gate.tryStart([] {}));
    EXPECT_TRUE(opensSoon(gate));
}

TEST(RunGate, WorkThatThrowsStillOpensTheGate) {
    RunGate gate;
    ASSERT_TRUE(gate.tryStart([] { throw std::runtime_error("a run that broke"); }));
    EXPECT_TRUE(opensSoon(gate));
}

TEST(RunGate, NoThreadMeansNoRunAndAnOpenGate) {
    RunGate gate([](std::function<void()>) { throw std::runtime_error("no thread"); });
    std::vector<std::string> told;
    EXPECT_FALSE(gate.tryStartOrRefuse([] {}, [&](std::string_view text) { told.emplace_back(text); }));
    EXPECT_FALSE(gate.busy());
    EXPECT_TRUE(told.empty());   // nothing was in progress: no refusal to show
}

TEST(RunGate, APageRunWhileAnotherIsInProgressIsRefusedWithAStatus) {
    std::vector<std::function<void()>> held;
    RunGate gate([&held](std::function<void()> job) { held.push_back(std::move(job)); });
    std::vector<std::string> told;
    auto tell = [&](std::string_view text) { told.emplace_back(text); };
    int runs = 0;
    EXPECT_TRUE(gate.tryStartOrRefuse([&runs] { ++runs; }, tell));
    EXPECT_FALSE(gate.tryStartOrRefuse([&runs] { ++runs; }, tell));
    EXPECT_EQ(told, (std::vector<std::string>{"Une operation est deja en cours."}));
    ASSERT_EQ(held.size(), 1u);
    held[0]();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(gate.busy());
}

}  // namespace
