#pragma once
// The room left on the disk that holds a folder (platform backend).

#include <cstdint>
#include <filesystem>
#include <optional>

// Bytes this process may still write on the disk of `folder` (quotas and the
// space kept for the administrator taken off); nullopt when the system cannot say.
std::optional<std::uint64_t> freeDiskSpace(const std::filesystem::path& folder);

// The disk's allocation unit (a file of one byte takes one), 1 when the system
// cannot say.
std::uint64_t diskAllocationUnit(const std::filesystem::path& folder);
