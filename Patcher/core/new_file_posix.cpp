#include "core/new_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::FILE* openNewFile(const std::filesystem::path& path) {
    constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    // Nearly always nothing is there: the name is removed only when something
    // is (unlink removes a link itself, not what it points to).
    int fd = ::open(path.c_str(), kFlags, 0666);
    if (fd < 0 && errno == EEXIST) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR) return nullptr;
        fd = ::open(path.c_str(), kFlags, 0666);
    }
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "wb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        errno = error;
    }
    return file;
}

std::FILE* openFileToContinue(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Checking the open descriptor rather than the path means the file examined is the one
    // written.
    struct stat info {};
    // A second name would let the appended bytes show up elsewhere.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
        ::close(fd);
        errno = EINVAL;
        return nullptr;
    }
    // "r+b" keeps the existing bytes and starts at offset 0, so a caller that appends must seek
    // first.
    std::FILE* file = ::fdopen(fd, "r+b");
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}
