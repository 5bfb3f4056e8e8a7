#pragma once
// The key both launchers on one folder derive from it, to find each other.

#include <filesystem>
#include <string>

// The first 32 hexadecimal characters of the SHA-256 of the folder's canonical
// path (the absolute path when it cannot be made canonical), so that two
// spellings of one folder meet.
std::string instanceFolderKey(const std::filesystem::path& installDir);
