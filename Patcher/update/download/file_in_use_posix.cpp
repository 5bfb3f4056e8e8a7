#include "update/download/locked_file.h"

// A POSIX rename replaces a file that others hold open; nothing blocks it.
bool isFileInUse(const std::filesystem::path&) { return false; }
