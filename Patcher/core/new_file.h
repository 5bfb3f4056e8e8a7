#pragma once
// Creating a file that the program is about to fill (a download's part file, a
// bundle entry), with the platform's path type. The file is created as itself:
// whatever lies at that name is removed first, and a link planted there is
// replaced, never followed, so the bytes cannot land outside the installation.
// The folders above the name are used as they are (a folder the player linked
// elsewhere keeps working); only the last component is never followed.

#include <cstdio>
#include <filesystem>

// Binary, for writing, new and empty; null with errno set when it cannot be
// created (a folder at that name, a missing folder above it, no permission).
std::FILE* openNewFile(const std::filesystem::path& path);

// Binary, for reading and writing from its start, the plain file already at
// `path`, opened as itself; null when it is missing, a link, a file with other
// names too, or anything but a plain file (a part file to be continued).
std::FILE* openFileToContinue(const std::filesystem::path& path);
