#include "core/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

std::FILE* openNewFile(const std::filesystem::path& path) {
    // unlink removes a link itself, not what it points to.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT && errno != EISDIR) return nullptr;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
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
