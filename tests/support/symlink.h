#pragma once
// Symbolic links made by the tests. Windows makes them only with Developer
// Mode or the privilege to; Wine 8's CreateSymbolicLinkW reports success
// without making anything, but Wine shows a Linux symbolic link as a reparse
// point, so under Wine the link is made by Linux's ln. A test that needs a link
// skips itself where none can be made (kNoSymlink says why).

#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#endif

#include <filesystem>

inline constexpr const char* kNoSymlink =
    "no symbolic link can be made here (Windows needs Developer Mode or the privilege; Wine shows a link "
    "to a file as the file)";

#ifdef _WIN32
inline bool isReparsePoint(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Under Wine: a folder `link` made by Linux's ln (Wine starts Linux programs
// but gives back neither their end nor their status, so the link is waited
// for). False when not under Wine. Wine shows a link to a file as the file
// itself, and the C++ library's remove_all spins on one: none is made.
inline bool makeLinuxFolderSymlink(const std::filesystem::path& target, const std::filesystem::path& link) {
    using UnixName = char*(__cdecl*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return false;  // not Wine
    std::wstring commandLine = L"/bin/ln -s";
    for (const std::filesystem::path& path : {target, link}) {
        char* name = unixName(path.c_str());
        if (!name) return false;
        const std::string text(name);
        HeapFree(GetProcessHeap(), 0, name);
        commandLine += L" \"" + std::wstring(text.begin(), text.end()) + L"\"";  // the test folders are ASCII
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &process))
        return false;
    if (process.hProcess) CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);
    for (int i = 0; i < 500 && GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return isReparsePoint(link);
}
#endif

// `link` pointing at `target` (a folder when `folder`). False where the
// platform made no link; on POSIX a failure throws, as std::filesystem does.
inline bool makeSymlink(const std::filesystem::path& target, const std::filesystem::path& link, bool folder = false) {
#ifdef _WIN32
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (folder) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(), flags) && isReparsePoint(link)) return true;
    return folder && makeLinuxFolderSymlink(target, link);
#else
    if (folder) {
        std::filesystem::create_directory_symlink(target, link);
    } else {
        std::filesystem::create_symlink(target, link);
    }
    return true;
#endif
}

// True when `path` itself is a symbolic link (libstdc++ sees none on Windows).
inline bool isSymlink(const std::filesystem::path& path) {
#ifdef _WIN32
    return isReparsePoint(path);
#else
    return std::filesystem::is_symlink(path);
#endif
}
