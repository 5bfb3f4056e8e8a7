#pragma once
// A folder that refuses new files, as one under Program Files refuses a
// player without elevation or one the system's protection guards refuses an
// unknown program. On Linux a user's folder without write permission; as
// root, whom permissions do not stop, the immutable attribute. Under Wine,
// which enforces neither access lists nor (as root) the read-only attribute,
// the immutable attribute set by chattr on the Unix side. Given back as it
// was when the object ends.

#include <filesystem>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#endif

class WriteProtectedFolder {
public:
    explicit WriteProtectedFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
#ifdef _WIN32
        if (!wineChattr("+i")) {
            unavailable_ = "no write protection a test can set here (only Wine's chattr on the Unix side)";
            return;
        }
        immutable_ = true;
        if (!takesFilesWithin(false)) unavailable_ = "the folder still takes new files (chattr +i had no effect)";
#else
        if (::geteuid() != 0) {
            chmodded_ = ::chmod(folder_.c_str(), 0555) == 0;
        } else {
            const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags |= FS_IMMUTABLE_FL;
                immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
            }
            if (fd >= 0) ::close(fd);
        }
        const std::filesystem::path probe = folder_ / "write-probe";
        if (std::FILE* file = std::fopen(probe.c_str(), "wb")) {
            std::fclose(file);
            std::filesystem::remove(probe);
            unavailable_ = "the folder still takes new files (no permission or immutable attribute could stop them)";
        }
#endif
    }

    ~WriteProtectedFolder() {
#ifdef _WIN32
        if (immutable_ && wineChattr("-i")) takesFilesWithin(true);
#else
        if (chmodded_) ::chmod(folder_.c_str(), 0755);
        if (immutable_) {
            const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) ::close(fd);
        }
#endif
    }

    WriteProtectedFolder(const WriteProtectedFolder&) = delete;
    WriteProtectedFolder& operator=(const WriteProtectedFolder&) = delete;

    // Empty when the folder refuses new files; else why the test cannot make it so.
    const std::string& unavailable() const { return unavailable_; }

private:
#ifdef _WIN32
    // Starts the Unix chattr with `flag` on the folder's Unix name; false where
    // this is no Wine or the tool cannot start. Wine gives back neither the end
    // nor the status of a Unix program: the caller waits for the effect.
    bool wineChattr(const char* flag) const {
        using UnixName = char*(__cdecl*)(const wchar_t*);
        const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        const auto unixName =
            kernel
                ? reinterpret_cast<UnixName>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")))
                : nullptr;
        if (!unixName) return false;  // not Wine
        char* name = unixName(folder_.c_str());
        if (!name) return false;
        std::wstring command = L"/usr/bin/chattr ";
        for (const char* c = flag; *c; ++c) command += static_cast<wchar_t>(*c);
        command += L" \"";
        for (const char* c = name; *c; ++c) command += static_cast<wchar_t>(static_cast<unsigned char>(*c));
        command += L"\"";
        HeapFree(GetProcessHeap(), 0, name);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                            &startup, &process))
            return false;
        if (process.hProcess) CloseHandle(process.hProcess);
        if (process.hThread) CloseHandle(process.hThread);
        return true;
    }

    // Waits up to 5 s for the folder to take new files (`takes`) or to refuse
    // them; true when it came to that.
    bool takesFilesWithin(bool takes) const {
        const std::filesystem::path probe = folder_ / "write-probe";
        for (int i = 0; i < 50; ++i) {
            HANDLE file =
                CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            const bool took = file != INVALID_HANDLE_VALUE;
            if (took) {
                CloseHandle(file);
                DeleteFileW(probe.c_str());
            }
            if (took == takes) return true;
            Sleep(100);
        }
        return false;
    }
#endif

    std::filesystem::path folder_;
    std::string unavailable_;
    bool chmodded_ = false;
    bool immutable_ = false;
};
