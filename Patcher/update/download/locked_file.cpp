#include "update/download/locked_file.h"

#include <system_error>

bool isFileInUse(const std::filesystem::path& path) { return fileHoldOf(path) != FileHold::Free; }

bool moveAsideIfLocked(const std::filesystem::path& destination) { return moveAsideIfLocked(destination, isFileInUse); }

bool moveAsideIfLocked(const std::filesystem::path& destination, const FileInUseProbe& probe) {
    std::error_code ec;
    if (!std::filesystem::exists(destination, ec)) return true;
    const bool inUse = probe ? probe(destination) : isFileInUse(destination);
    if (!inUse) return true;

    std::filesystem::path aside = destination;
    aside += ".old";
    std::filesystem::remove(aside, ec);
    std::filesystem::rename(destination, aside, ec);
    return !ec;
}
