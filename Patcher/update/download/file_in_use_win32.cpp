#include "update/download/locked_file.h"

#include <windows.h>

// A file that someone holds open (the running patcher, a loaded library)
// refuses an exclusive open for writing with a sharing violation or, for a
// mapped image, access denied. Any other failure does not block a replacement.
// A directory is never "in use": moving it aside would take its content
// away with it, and a file cannot replace it anyway.
bool isFileInUse(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}
