#include "update/download/locked_file.h"

#include <windows.h>

// A file that someone holds open (the running patcher, a loaded library, the
// game) refuses an exclusive open for writing with a sharing or lock
// violation; one the player may not write (its rights, the read-only
// attribute, a mapped image) with access denied. Any other failure does not
// block a replacement. A directory is never "in use": moving it aside would
// take its content away with it, and a file cannot replace it anyway.
FileHold fileHoldOf(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return FileHold::Free;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return FileHold::Free;
    }
    switch (GetLastError()) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return FileHold::InUse;
    case ERROR_ACCESS_DENIED: return FileHold::Refused;
    default: return FileHold::Free;
    }
}
