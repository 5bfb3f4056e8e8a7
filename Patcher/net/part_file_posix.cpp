/*
 * Opens the download's file through the narrow path POSIX systems use.
 */
#include "net/part_file.h"

std::FILE* openPartFile(const std::filesystem::path& path) { return std::fopen(path.c_str(), "wb"); }
