#pragma once
// Making sure that a file in use at a destination does not block its
// replacement: such a file is renamed to the destination's name + ".old".

#include <filesystem>
#include <functional>

// Answers whether a file is held open by someone so that it cannot be replaced.
using FileInUseProbe = std::function<bool(const std::filesystem::path&)>;

// What keeps a file from being opened for writing on this platform: nothing;
// another program holding it open (a sharing violation on Windows); or the
// file refusing the player (access denied: its rights, its read-only
// attribute, a mapped image). Always Free on POSIX systems, where an open file
// can be renamed.
enum class FileHold { Free, InUse, Refused };
FileHold fileHoldOf(const std::filesystem::path& path);

// The platform's answer: true when the file is held or refused in a way that
// blocks replacing it (fileHoldOf is not Free).
bool isFileInUse(const std::filesystem::path& path);

// True when nothing at `destination` blocks its replacement any more.
bool moveAsideIfLocked(const std::filesystem::path& destination);
bool moveAsideIfLocked(const std::filesystem::path& destination, const FileInUseProbe& probe);
