#include "core/text.h"

#include <string>

// On POSIX systems a file name is a byte string: the narrow form of a path is
// its bytes, in both directions, and nothing can fail to convert.

std::filesystem::path narrowToPath(std::string_view name) { return std::filesystem::path(std::string(name)); }

std::string pathToNarrow(const std::filesystem::path& path) { return path.native(); }

WideString pathToWide(const std::filesystem::path& path) { return utf8ToWide(path.native()); }
