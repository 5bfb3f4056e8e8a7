#pragma once
// Which manifest paths (and zip entry names) may be used as file paths: only
// relative names that stay inside the install directory, have one spelling,
// and are not the launcher's own.

#include <filesystem>
#include <optional>
#include <string_view>

// Not empty, no "..", no leading "/" or backslash, no ":" anywhere (a drive
// letter, or a stream of another file), no NUL, no empty or "." component,
// no component ending with a dot or a space, and not a launcher file
// (update/launcher_files.h).
bool passesPathRule(std::string_view path);

// The file-system path of a manifest path inside `installDir`, or nothing when
// the path rule refuses it or the name cannot be converted.
std::optional<std::filesystem::path> gameFilePath(const std::filesystem::path& installDir,
                                                  std::string_view manifestPath);
