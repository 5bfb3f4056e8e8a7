#include "update/steps/step_clock.h"

#include <thread>

namespace {

class SystemStepClock final : public StepClock {
public:
    std::int64_t nowNs() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void pause(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

StepClock& systemStepClock() {
    static SystemStepClock clock;
    return clock;
}
