/*
 * Asks only for the bytes available to the calling user, which respects quotas; the disk-wide
 * totals are passed as null.
 */
#include "core/free_space.h"

#include <windows.h>

std::optional<std::uint64_t> freeDiskSpace(const std::filesystem::path& folder) {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return static_cast<std::uint64_t>(available.QuadPart);
}
