/*
 * Asks stat once, so existence, type and size all come from the same answer.
 */
#include "core/regular_file_size.h"

#include <sys/stat.h>

std::optional<std::uint64_t> regularFileSize(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}
