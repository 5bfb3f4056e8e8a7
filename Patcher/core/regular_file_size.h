#pragma once
// The size of a regular file from a single status query of the system, for
// scans that must look at many files and cannot afford a second call each
// (platform backend).

#include <cstdint>
#include <filesystem>
#include <optional>

// The size of the regular file at `path` (links followed); nullopt when
// nothing is there, when it is no regular file, or when it cannot be examined.
std::optional<std::uint64_t> regularFileSize(const std::filesystem::path& path);
