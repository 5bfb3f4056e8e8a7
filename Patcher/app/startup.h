#pragma once
// The start-up steps every host shares: the version query, the process paths
// and the configuration.

#include <filesystem>
#include <string>
#include <string_view>

// The whole command line as one text (program path included), the way the
// platform reports it: on Linux the arguments joined by single spaces.
std::string commandLineText(int argc, char** argv);

// True when the command line holds "--print-version" anywhere, even inside
// another argument or the program path.
bool asksForVersion(std::string_view commandLine);

// Writes the build number and a line feed to standard output.
void printVersion();

// Full path of the running executable (platform backend).
std::filesystem::path currentExecutablePath();

// Fixes the executable path and install directory, then loads patcher.ini.
// `installDirOverride`, when not empty, replaces the executable's directory.
void prepareProcess(const std::filesystem::path& installDirOverride = {});
