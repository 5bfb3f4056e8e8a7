#pragma once
// Opening the file a download streams into, with the platform's path type.

#include <cstdio>
#include <filesystem>

// Binary, truncating; null with errno set when it cannot be opened.
std::FILE* openPartFile(const std::filesystem::path& path);
