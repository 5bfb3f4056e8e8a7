/*
 * Reads a file through a bare descriptor kept in handle_, where -1 means none is open. Once ended_
 * is set, read gives nothing more until open succeeds again.
 */
#include "core/file_reader.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

FileReader::~FileReader() { close(); }

bool FileReader::open(const std::filesystem::path& path) {
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    handle_ = fd;
    ended_ = false;
    return true;
}

std::size_t FileReader::read(void* buffer, std::size_t size) {
    std::size_t got = 0;
    while (handle_ >= 0 && !ended_ && got < size) {
        const ssize_t n = ::read(static_cast<int>(handle_), static_cast<char*>(buffer) + got, size - got);
        // A signal that came before any byte was read is not the end of the file, so the same read
        // is repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ended_ = true;  // the end, or an error (a folder reads as EISDIR)
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    return got;
}

void FileReader::close() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}
