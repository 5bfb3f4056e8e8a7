#include "app/instance_lock.h"

#include <windows.h>

#include <cstdint>
#include <cwctype>
#include <string>

namespace {

// A named mutex of this session whose name stands for the install folder. The
// system closes a process's handles when it ends, however it ends, and the
// name goes with the last handle.
class MutexLock final : public InstanceLock {
public:
    explicit MutexLock(HANDLE mutex) : mutex_(mutex) {}
    ~MutexLock() override { CloseHandle(mutex_); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    HANDLE mutex_;
};

// Object names may not hold backslashes and are limited in length: the
// folder's full path, in lower case, is folded into a 64-bit FNV-1a value.
std::wstring mutexName(const std::filesystem::path& installDir) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(installDir, error);
    if (error) full = installDir;
    std::wstring text = full.lexically_normal().native();
    while (text.size() > 3 && (text.back() == L'\\' || text.back() == L'/')) text.pop_back();
    std::uint64_t hash = 14695981039346656037ull;
    for (wchar_t c : text) {
        if (c == L'/') c = L'\\';
        hash ^= static_cast<std::uint64_t>(std::towlower(c));
        hash *= 1099511628211ull;
    }
    wchar_t digits[17];
    swprintf(digits, 17, L"%016llx", static_cast<unsigned long long>(hash));
    return L"Local\\KorvalePatcher-" + std::wstring(digits);
}

}  // namespace

LockAttempt tryLockInstallDir(const std::filesystem::path& installDir, std::unique_ptr<InstanceLock>& lock) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName(installDir).c_str());
    if (!mutex) return LockAttempt::Unavailable;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return LockAttempt::Busy;
    }
    lock = std::make_unique<MutexLock>(mutex);
    return LockAttempt::Taken;
}
