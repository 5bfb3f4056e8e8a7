#pragma once
// One launcher per install folder. The lock is the platform's own (flock on
// the folder on POSIX, a named mutex on Windows): it belongs to the process,
// so a launcher that crashed or was killed never blocks the next start.

#include <chrono>
#include <filesystem>
#include <memory>

class InstanceLock {
public:
    virtual ~InstanceLock() = default;  // releases the lock
};

// Takes the lock of `installDir`, trying again for `patience` while another
// process holds it (a restarted launcher waits for the one that started it to
// end). nullptr while another launcher holds it. A folder that cannot be
// locked at all (no such folder, a file system without locks) gives a lock
// that holds nothing: the launcher is not kept from starting.
std::unique_ptr<InstanceLock> lockInstallDir(const std::filesystem::path& installDir,
                                             std::chrono::milliseconds patience);

// The text the hosts show to the second launcher.
inline constexpr const char* kLauncherAlreadyOpen = "Le lanceur est deja ouvert pour ce dossier.";
// How long a desktop launcher waits for the lock: the self-update starts the
// new launcher just before the old one ends.
inline constexpr std::chrono::milliseconds kRestartPatience{3000};

// Backend: one attempt. Busy when another process holds it.
enum class LockAttempt { Taken, Busy, Unavailable };
LockAttempt tryLockInstallDir(const std::filesystem::path& installDir, std::unique_ptr<InstanceLock>& lock);
