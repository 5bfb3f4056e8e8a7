#pragma once
// Making sure that a file in use at a destination does not block its
// replacement: such a file is renamed to the destination's name + ".old".

#include <filesystem>
#include <functional>

// Answers whether a file is held open by someone so that it cannot be replaced.
using FileInUseProbe = std::function<bool(const std::filesystem::path&)>;

// The platform's answer: true when the file is held open in a way that blocks
// replacing it. Never true on POSIX systems, where an open file can be renamed.
bool isFileInUse(const std::filesystem::path& path);

// True when nothing at `destination` blocks its replacement any more.
bool moveAsideIfLocked(const std::filesystem::path& destination);
bool moveAsideIfLocked(const std::filesystem::path& destination, const FileInUseProbe& probe);
