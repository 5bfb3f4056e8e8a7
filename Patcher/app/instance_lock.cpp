/*
 * Repeats the platform's single lock attempt until it succeeds, proves impossible or runs out of
 * patience; only the last gives nullptr.
 */
#include "app/instance_lock.h"

#include <thread>

namespace {

// Holds nothing: the folder could not be locked, the launcher runs anyway.
class NoLock final : public InstanceLock {};

constexpr std::chrono::milliseconds kRetryEvery{50};

}  // namespace

std::unique_ptr<InstanceLock> lockInstallDir(const std::filesystem::path& installDir,
                                             std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        std::unique_ptr<InstanceLock> lock;
        switch (tryLockInstallDir(installDir, lock)) {
        case LockAttempt::Taken: return lock;
        case LockAttempt::Unavailable: return std::make_unique<NoLock>();
        case LockAttempt::Busy: break;
        }
        // Checked after the attempt, so zero patience still tries once. With 3000 ms and a 50 ms
        // pause, that is about 60 attempts at most.
        if (std::chrono::steady_clock::now() >= deadline) return nullptr;
        std::this_thread::sleep_for(kRetryEvery);
    }
}
