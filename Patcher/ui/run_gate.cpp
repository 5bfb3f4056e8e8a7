#include "ui/run_gate.h"

#include <exception>
#include <thread>
#include <utility>

RunGate& RunGate::process() {
    // Never destroyed: detached runs may still release it while the process ends.
    static RunGate* gate = new RunGate();
    return *gate;
}

RunGate::RunGate(Starter starter) : starter_(std::move(starter)) {}

void RunGate::startDetached(std::function<void()> job) { std::thread(std::move(job)).detach(); }

bool RunGate::tryStart(std::function<void()> work) { return start(std::move(work)) == Start::Started; }

RunGate::Start RunGate::start(std::function<void()> work) {
    bool expected = false;
    if (!busy_.compare_exchange_strong(expected, true)) return Start::Busy;
    auto job = [this, work = std::move(work)] {
        struct Release {
            std::atomic<bool>& busy;
            ~Release() { busy.store(false); }
        } release{busy_};
        try {
            if (work) work();
        } catch (...) {
            // Nothing may escape a detached thread.
        }
    };
    try {
        starter_(std::move(job));
    } catch (const std::exception&) {
        busy_.store(false);   // no thread, so nothing else would open the gate
        return Start::NoThread;
    }
    return Start::Started;
}

bool RunGate::tryStartOrRefuse(std::function<void()> work, const std::function<void(std::string_view)>& tell) {
    const Start outcome = start(std::move(work));
    if (outcome == Start::Busy && tell) tell(kBusyStatus);
    return outcome == Start::Started;
}
