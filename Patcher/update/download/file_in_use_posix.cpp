#include "update/download/locked_file.h"

// A POSIX rename replaces a file that others hold open; nothing blocks it.
FileHold fileHoldOf(const std::filesystem::path&) { return FileHold::Free; }
