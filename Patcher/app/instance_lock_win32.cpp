#include "app/instance_lock.h"

#include <windows.h>

namespace {

// The lock file opened for no sharing: a second open fails with a sharing
// violation until the holder's handle goes, which the system closes when the
// process ends, however it ends. The handle is not inherited by a started client.
class FileLock final : public InstanceLock {
public:
    explicit FileLock(HANDLE file) : file_(file) {}
    ~FileLock() override { CloseHandle(file_); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    HANDLE file_;
};

}  // namespace

LockAttempt tryLockInstallDir(const std::filesystem::path& installDir, std::unique_ptr<InstanceLock>& lock) {
    const std::filesystem::path file = installDir / kInstanceLockName;
    // A link at the name is opened itself, never what it points to.
    HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION ? LockAttempt::Busy : LockAttempt::Unavailable;
    lock = std::make_unique<FileLock>(handle);
    return LockAttempt::Taken;
}
