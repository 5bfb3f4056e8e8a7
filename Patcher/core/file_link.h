#pragma once
// Whether a path is itself a link to somewhere else: a symbolic link, or on
// Windows any reparse point (junctions and mount points too, which the C++
// library there does not recognise as links). Walks that delete never go
// through one, so they cannot reach files outside the installation.

#include <filesystem>

// The path itself is examined, never what it points to; false when it cannot be examined.
bool isFileLink(const std::filesystem::path& path);
