#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace {

// An exclusive flock on the lock file, which the kernel drops when the process
// ends, however it ends. The descriptor is close-on-exec, so a started client
// holds nothing.
class FileLock final : public InstanceLock {
public:
    explicit FileLock(int fd) : fd_(fd) {}
    ~FileLock() override { ::close(fd_); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_;
};

}  // namespace

LockAttempt tryLockInstallDir(const std::filesystem::path& installDir, std::unique_ptr<InstanceLock>& lock) {
    const std::filesystem::path file = installDir / kInstanceLockName;
    // Owner-only and never through a link: nobody else opens it to hold it.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return LockAttempt::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lock = std::make_unique<FileLock>(fd);
        return LockAttempt::Taken;
    }
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? LockAttempt::Busy : LockAttempt::Unavailable;
}
