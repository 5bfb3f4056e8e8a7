/*
 * Maps whole files with mmap, either read-only or as a new file of fixed size. Both ways in start
 * with close(), so one object holds one file at a time, and the descriptor stays open as long as
 * the mapping. data_ is set last, once the mapping exists.
 */
#include "core/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

namespace {

MappedFile::Failure failureOf(int error) {
    switch (error) {
    case ENOENT: return MappedFile::Failure::Missing;
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return MappedFile::Failure::DiskFull;
    default: return MappedFile::Failure::Other;
    }
}

}  // namespace

MappedFile::~MappedFile() { close(); }

bool MappedFile::openToRead(const std::filesystem::path& path) {
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        failure_ = failureOf(errno);
        return false;
    }
    file_ = fd;
    struct stat info {};
    // A folder can be opened read-only, so the kind of file is checked on the descriptor itself.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close();
        // Set after close(), which resets failure_ to None.
        failure_ = Failure::Other;
        return false;
    }
    size_ = static_cast<std::uint64_t>(info.st_size);
    // mmap refuses a length of zero, so an empty file succeeds with data() null.
    if (size_ == 0) return true;
    void* mapped = ::mmap(nullptr, size_, PROT_READ, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) {
        close();
        failure_ = Failure::Other;
        return false;
    }
    data_ = static_cast<unsigned char*>(mapped);
    return true;
}

bool MappedFile::createToWrite(const std::filesystem::path& path, std::uint64_t size) {
    close();
    // For failures once the file exists: the half-made file is removed. The error arrives as a
    // value, so close() and unlink cannot overwrite it through errno.
    const auto fail = [&](int error) {
        close();
        ::unlink(path.c_str());
        failure_ = failureOf(error);
        return false;
    };
    // unlink removes a link itself, not what it points to.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        failure_ = failureOf(errno);
        return false;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        // Nothing was created here, so fail() is not used: it would unlink a file that someone
        // else has put at the name.
        failure_ = failureOf(errno);
        return false;
    }
    file_ = fd;
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return fail(EFBIG);
    size_ = size;
    writable_ = true;
    if (size == 0) return true;
    // Taken now: a page of a sparse file written through the mapping on a
    // full disk would end the process.
    if (const int error = ::posix_fallocate(fd, 0, static_cast<off_t>(size)); error != 0) return fail(error);
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) return fail(errno);
    data_ = static_cast<unsigned char*>(mapped);
    return true;
}

void MappedFile::close() {
    // munmap needs the length that was mapped, so this comes before size_ is cleared.
    if (data_) ::munmap(data_, size_);
    if (file_ >= 0) ::close(static_cast<int>(file_));
    data_ = nullptr;
    size_ = 0;
    writable_ = false;
    file_ = -1;
    mapping_ = -1;  // a Windows section; a file descriptor maps itself here
    failure_ = Failure::None;
}
