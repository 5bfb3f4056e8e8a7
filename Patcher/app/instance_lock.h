#pragma once
// One launcher per install folder. The lock is taken on a file of the
// launcher's own in the folder, created with the player's rights, so that
// only who may write the folder can hold it (not another user who may merely
// read it), and a folder the player may write but not list is locked all the
// same. It is the platform's own lock (flock on POSIX, a file opened for no
// sharing on Windows): it belongs to the process, so a launcher that crashed
// or was killed never blocks the next start. The file stays: removing it would
// let two launchers lock two different files of the same name.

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

// The lock file, in the install folder.
inline constexpr const char* kInstanceLockName = "patcher.lock";

// The text the hosts show to the second launcher.
inline constexpr const char* kLauncherAlreadyOpen = "Le lanceur est deja ouvert pour ce dossier.";
// How long a desktop launcher waits for the lock: the self-update starts the
// new launcher just before the old one ends.
inline constexpr std::chrono::milliseconds kRestartPatience{3000};

// Backend: one attempt. Busy when another process holds it.
enum class LockAttempt { Taken, Busy, Unavailable };
LockAttempt tryLockInstallDir(const std::filesystem::path& installDir, std::unique_ptr<InstanceLock>& lock);
