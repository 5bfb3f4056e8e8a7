#pragma once
// The start-up steps every host shares: the version query, the process paths
// and the configuration.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/patcher_context.h"

// The whole command line as one text (program path included), the way the
// platform reports it: on Linux the arguments joined by single spaces.
std::string commandLineText(int argc, char** argv);

// The arguments after the program, as UTF-8 (platform backend): on Windows
// from the wide command line, so that a folder name outside the ANSI code page
// arrives whole; on POSIX argv's bytes.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// True when the command line holds "--print-version" anywhere, even inside
// another argument or the program path.
bool asksForVersion(std::string_view commandLine);

// Writes the build number and a line feed to standard output.
void printVersion();

// Full path of the running executable (platform backend).
std::filesystem::path currentExecutablePath();

// The directory holding `executable`: its parent, which for a file in a root
// directory is that root.
std::filesystem::path installDirOf(const std::filesystem::path& executable);

// The context of this process: the executable path and its install directory,
// then patcher.ini loaded from there. `installDirOverride`, when not empty,
// replaces the executable's directory. The debug log lines about ignored
// configuration lines go to `ignoredConfigLines` when given; the context's
// start notice sums them up for the status line.
PatcherContext prepareProcess(const std::filesystem::path& installDirOverride = {},
                              std::vector<std::string>* ignoredConfigLines = nullptr);
