#pragma once
// Symbolic links made by the tests. Windows makes them only with Developer
// Mode or the privilege to, and Wine 8's CreateSymbolicLinkW reports success
// without making anything: a test that needs one skips itself where none can
// be made (kNoSymlink says why).

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>

inline constexpr const char* kNoSymlink =
    "no symbolic link can be made here (Windows needs Developer Mode or the privilege; Wine 8 makes none)";

// `link` pointing at `target` (a folder when `folder`). False where the
// platform made no link; on POSIX a failure throws, as std::filesystem does.
inline bool makeSymlink(const std::filesystem::path& target, const std::filesystem::path& link, bool folder = false) {
#ifdef _WIN32
    DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    if (folder) flags |= SYMBOLIC_LINK_FLAG_DIRECTORY;
    if (!CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return false;
    const DWORD attributes = GetFileAttributesW(link.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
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
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
#else
    return std::filesystem::is_symlink(path);
#endif
}
