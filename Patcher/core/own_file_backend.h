#pragma once
// What a platform provides for core/own_file.h.

#include <filesystem>
#include <string_view>

// Removes whatever stands at `path` (a file or a link, not a folder), then
// creates a new file there, refusing to open an existing name or to follow a
// link, writes `bytes` and closes it. False with the error code when the file
// is not complete on disk (a partial file is removed).
bool writeNewOwnFile(const std::filesystem::path& path, std::string_view bytes, int& error);
