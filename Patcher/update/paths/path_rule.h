#pragma once
// Which manifest paths (and zip entry names) may be used as file paths: only
// relative names that stay inside the install directory, have one spelling,
// and are not the launcher's own.

#include <filesystem>
#include <optional>
#include <string_view>

// Not empty, no "..", no leading "/" or backslash, no ":" anywhere (a drive
// letter, or a stream of another file), no NUL, no empty or "." component,
// no component ending with a dot or a space, none naming a Windows device
// (CON, PRN, AUX, NUL, COM0 to COM9, LPT0 to LPT9, "COM" or "LPT" with a
// superscript 1 to 3, CONIN$, CONOUT$; in any case, with any extension, with
// spaces before it), none with "~" before a digit (a short name), and not a
// launcher file (update/launcher_files.h). The same on every platform, so
// that a release installs alike everywhere.
bool passesPathRule(std::string_view path);

// The file-system path of a manifest path inside `installDir`, or nothing when
// the path rule refuses it or the name cannot be converted.
std::optional<std::filesystem::path> gameFilePath(const std::filesystem::path& installDir,
                                                  std::string_view manifestPath);
