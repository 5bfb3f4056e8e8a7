/*
 * Reads a file through a Win32 handle kept as an integer in handle_. INVALID_HANDLE_VALUE is -1 as
 * an integer, so -1 can stand for "no file open". read goes on until the buffer is full or ended_
 * is set, and open clears that flag.
 */
#include "core/file_reader.h"

#include <algorithm>

#include <windows.h>

namespace {

HANDLE handleOf(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

FileReader::~FileReader() { close(); }

// Shared with writers and deleters, as a stream opened for reading is; a
// folder cannot be opened this way.
bool FileReader::open(const std::filesystem::path& path) {
    close();
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    handle_ = reinterpret_cast<std::intptr_t>(file);
    ended_ = false;
    return true;
}

std::size_t FileReader::read(void* buffer, std::size_t size) {
    std::size_t got = 0;
    while (handle_ != -1 && !ended_ && got < size) {
        // ReadFile takes a 32-bit count, so a larger request is split: 3 GiB needs at least three
        // rounds of 1 GiB.
        const auto ask = static_cast<DWORD>(std::min<std::size_t>(size - got, 1u << 30));
        DWORD n = 0;
        // Success with zero bytes is how ReadFile reports the end of a file.
        if (!ReadFile(handleOf(handle_), static_cast<char*>(buffer) + got, ask, &n, nullptr) || n == 0) {
            ended_ = true;
            break;
        }
        got += n;
    }
    return got;
}

void FileReader::close() {
    if (handle_ != -1) CloseHandle(handleOf(handle_));
    handle_ = -1;
}
