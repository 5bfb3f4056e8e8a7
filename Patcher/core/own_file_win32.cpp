/*
 * Writes files on Windows so that the bytes land at the name itself and not in something it leads
 * to. Replacing clears the name and creates a new file; appending first tries the file already
 * there and clears the name only when that one is refused. Handles close by scope, so where a
 * Handle is declared decides when its file can be deleted.
 */
#include <windows.h>

#include "core/own_file.h"
#include "core/own_file_backend.h"

const std::string_view kTextLineEnd = "\r\n";

namespace {

struct Handle {
    HANDLE value = INVALID_HANDLE_VALUE;
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
    }
};

bool writeAll(HANDLE file, std::string_view bytes, int& error) {
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit count, so a large view goes out in chunks of at most 1 GiB: 2.5
        // GiB takes calls of 1, 1 and 0.5 GiB.
        const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
            error = static_cast<int>(GetLastError());
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

// A name that is a link (any reparse point) or a folder is deleted as itself,
// never through; a folder stays and the caller fails on it.
void removeName(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // DeleteFileW refuses directories, so a junction or directory link needs this call, which
        // leaves its target alone.
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) RemoveDirectoryW(path.c_str());
        return;
    }
    // A failure is not reported here: the name stays taken, and CREATE_NEW in createNew then fails
    // with an error code.
    DeleteFileW(path.c_str());
}

// The name itself opened for appending, when it is a plain file of its own.
bool openOwnForAppend(const std::filesystem::path& path, Handle& file) {
    file.value = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file.value == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool own = GetFileType(file.value) == FILE_TYPE_DISK && GetFileInformationByHandle(file.value, &info) &&
                     (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
                     info.nNumberOfLinks == 1;
    if (own) return true;
    // Closed and reset here because the caller deletes the name and reuses this Handle; without
    // FILE_SHARE_DELETE, an open handle would block the deletion.
    CloseHandle(file.value);
    file.value = INVALID_HANDLE_VALUE;
    return false;
}

bool createNew(const std::filesystem::path& path, DWORD access, Handle& file, int& error) {
    file.value = CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file.value != INVALID_HANDLE_VALUE) return true;
    error = static_cast<int>(GetLastError());
    return false;
}

}  // namespace

bool writeNewOwnFile(const std::filesystem::path& path, const OwnFilePieces& pieces, int& error) {
    removeName(path);
    bool good = true;
    {
        // The inner scope closes the file before DeleteFileW below, which would fail on it while
        // open.
        Handle file;
        if (!createNew(path, GENERIC_WRITE, file, error)) return false;
        for (std::string_view piece = pieces(); good && !piece.empty(); piece = pieces())
            good = writeAll(file.value, piece, error);
    }
    if (!good) DeleteFileW(path.c_str());
    return good;
}

bool appendToOwnFile(const std::filesystem::path& path, std::string_view bytes, int& error) {
    Handle file;
    if (!openOwnForAppend(path, file)) {
        removeName(path);
        if (!createNew(path, FILE_APPEND_DATA, file, error)) return false;
    }
    return writeAll(file.value, bytes, error);
}
