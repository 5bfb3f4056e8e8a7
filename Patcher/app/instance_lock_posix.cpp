#include "app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace {

// An exclusive flock on the install folder itself: no file of ours is left in
// the folder, and the kernel drops the lock when the process ends, however it
// ends. The descriptor is close-on-exec, so a started client holds nothing.
class FolderLock final : public InstanceLock {
public:
    explicit FolderLock(int fd) : fd_(fd) {}
    ~FolderLock() override { ::close(fd_); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

}  // namespace

LockAttempt tryLockInstallDir(const std::filesystem::path& installDir, std::unique_ptr<InstanceLock>& lock) {
    const int fd = ::open(installDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LockAttempt::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        lock = std::make_unique<FolderLock>(fd);
        return LockAttempt::Taken;
    }
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? LockAttempt::Busy : LockAttempt::Unavailable;
}
