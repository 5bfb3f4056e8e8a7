#pragma once
// Values fixed once during start-up, before any worker thread exists, and only
// read afterwards (so they need no lock).

#include <filesystem>
#include <string>
#include <string_view>

#include "core/text.h"

namespace Process {

// This build of the patcher; compared with the server's patcherVersion.
inline constexpr int kPatcherBuild = 26;
inline constexpr int kDefaultConnections = 4;

const std::filesystem::path& executablePath();
const std::filesystem::path& installDir();
const std::string& baseUrl();
int connectionCount();

// Start-up only.
void setExecutablePath(const std::filesystem::path& path);  // also sets the install dir
void setInstallDir(const std::filesystem::path& dir);
void setBaseUrl(std::string url);
void setConnectionCount(int count);

std::string defaultBaseUrl();

// The directory holding `executable`: its parent, which for a file in a root
// directory is that root.
std::filesystem::path installDirOf(const std::filesystem::path& executable);

// A relative narrow name (a fixed file name, or one from JSON) joined to the
// install directory. Throws where narrowToPath throws.
std::filesystem::path inInstallDir(std::string_view relativeName);

}  // namespace Process

// "KorvaleMMO Patcher v26": the main window's title and the message boxes' caption.
WideString windowTitle();
