#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/own_file.h"
#include "core/own_file_backend.h"

const std::string_view kTextLineEnd = "\n";

namespace {

// Every byte, across short writes.
bool writeAll(int fd, std::string_view bytes, int& error) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Opens the name itself for appending when it is a regular file of its own:
// not a link (O_NOFOLLOW), not a pipe or device (which could block, hence
// O_NONBLOCK), not a second name of another file. -1 otherwise.
int openOwnForAppend(const char* path) {
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1) return fd;
    ::close(fd);
    errno = EEXIST;
    return -1;
}

// Writes every byte to `fd`, then closes it; false with the first error.
bool writeAndClose(int fd, std::string_view bytes, int& error) {
    bool good = writeAll(fd, bytes, error);
    if (::close(fd) != 0 && good) {
        error = errno;
        good = false;
    }
    return good;
}

// Removes whatever stands at the name (not a folder: creating then fails) and
// creates a new file there, never through a link. -1 with `error` set.
int createInPlaceOf(const char* path, int flags, int& error) {
    if (::unlink(path) != 0 && errno != ENOENT && errno != EISDIR && errno != EPERM) {
        error = errno;
        return -1;
    }
    const int fd = ::open(path, flags | O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) error = errno;
    return fd;
}

}  // namespace

bool writeNewOwnFile(const std::filesystem::path& path, const OwnFilePieces& pieces, int& error) {
    const int fd = createInPlaceOf(path.c_str(), 0, error);
    if (fd < 0) return false;
    bool good = true;
    for (std::string_view piece = pieces(); good && !piece.empty(); piece = pieces()) good = writeAll(fd, piece, error);
    if (::close(fd) != 0 && good) {
        error = errno;
        good = false;
    }
    if (!good) ::unlink(path.c_str());
    return good;
}

bool appendToOwnFile(const std::filesystem::path& path, std::string_view bytes, int& error) {
    // Missing, or something that is not the log itself: a new file takes the name.
    int fd = openOwnForAppend(path.c_str());
    if (fd < 0) fd = createInPlaceOf(path.c_str(), O_APPEND, error);
    return fd >= 0 && writeAndClose(fd, bytes, error);
}
