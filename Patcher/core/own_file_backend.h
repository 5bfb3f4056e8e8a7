#pragma once
// What a platform provides for core/own_file.h.

#include <filesystem>
#include <string_view>

#include "core/own_file.h"

// Removes whatever stands at `path` (a file or a link, not a folder), then
// creates a new file there, refusing to open an existing name or to follow a
// link, writes the pieces and closes it. False with the error code when the
// file is not complete on disk (a partial file is removed).
bool writeNewOwnFile(const std::filesystem::path& path, const OwnFilePieces& pieces, int& error);
