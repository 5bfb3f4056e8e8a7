/*
 * Asks Windows for the free bytes of a folder's disk and for the cluster size of its volume.
 */
#include "core/free_space.h"

#include <windows.h>

std::optional<std::uint64_t> freeDiskSpace(const std::filesystem::path& folder) {
    ULARGE_INTEGER available{};
    // The first count returned is the caller's own share, so a quota lowers it; the disk's totals
    // are not requested.
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return static_cast<std::uint64_t>(available.QuadPart);
}

std::uint64_t diskAllocationUnit(const std::filesystem::path& folder) {
    // The cluster size is asked of the volume's root, the folder's own mount point.
    wchar_t root[MAX_PATH + 1] = {};
    if (!GetVolumePathNameW(folder.c_str(), root, MAX_PATH)) return 1;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) return 1;
    // For example, 8 sectors of 512 bytes make a unit of 4096.
    const std::uint64_t unit = static_cast<std::uint64_t>(sectorsPerCluster) * bytesPerSector;
    return unit != 0 ? unit : 1;
}
