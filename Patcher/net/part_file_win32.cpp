/*
 * Opens the download's file through _wfopen, as Windows paths are wide.
 */
#include "net/part_file.h"

#include <stdio.h>

std::FILE* openPartFile(const std::filesystem::path& path) { return _wfopen(path.c_str(), L"wb"); }
