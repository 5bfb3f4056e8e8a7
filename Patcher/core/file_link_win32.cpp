/*
 * Reads the path's own attributes, so a single flag test covers every kind of reparse point.
 */
#include "core/file_link.h"

#include <windows.h>

bool isFileLink(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}
