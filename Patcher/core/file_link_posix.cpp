/*
 * Tests the path with symlink_status, which does not follow a final link; an error yields false.
 */
#include "core/file_link.h"

#include <system_error>

bool isFileLink(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)) && !ec;
}
