/*
 * Answers both disk questions from statvfs, asked afresh on each call.
 */
#include "core/free_space.h"

#include <sys/statvfs.h>

std::optional<std::uint64_t> freeDiskSpace(const std::filesystem::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    // f_bavail counts blocks of f_frsize bytes; f_bsize stands in where that is zero. With
    // 4096-byte units, 1000 free blocks give 4096000 bytes.
    const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    return static_cast<std::uint64_t>(info.f_bavail) * unit;
}

std::uint64_t diskAllocationUnit(const std::filesystem::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return 1;
    const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    return unit != 0 ? unit : 1;
}
