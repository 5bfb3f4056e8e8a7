#pragma once
// One update run or check run at a time. The gate is claimed before a run
// starts, the run goes to a new detached thread, and the gate opens again when
// the run returns or throws, or when no thread could be started.

#include <atomic>
#include <functional>
#include <string_view>

class RunGate {
public:
    // Hands a job to a new thread of execution; throws when none can start.
    using Starter = std::function<void(std::function<void()> job)>;

    // The page command's answer while a run is in progress.
    static constexpr std::string_view kBusyStatus = "Une operation est deja en cours.";

    // The gate of this process, shared by every host; it lives until the
    // process ends, as the detached runs may.
    static RunGate& process();

    explicit RunGate(Starter starter = startDetached);
    RunGate(const RunGate&) = delete;
    RunGate& operator=(const RunGate&) = delete;

    // Claims the gate and starts `work` on its own thread. False, with nothing
    // started, when a run is in progress or no thread could start. Whatever
    // `work` throws is dropped: its run has reported what it could.
    bool tryStart(std::function<void()> work);

    // A run asked for by the page ("verify", "repair"): started, or refused
    // with kBusyStatus told through `tell` while a run is in progress.
    bool tryStartOrRefuse(std::function<void()> work, const std::function<void(std::string_view)>& tell);

    bool busy() const { return busy_.load(); }

    // The default starter: a detached std::thread.
    static void startDetached(std::function<void()> job);

private:
    enum class Start { Started, Busy, NoThread };
    Start start(std::function<void()> work);

    Starter starter_;
    std::atomic<bool> busy_{false};
};
