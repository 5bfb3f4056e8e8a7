#pragma once
// The command lines of patcher-cli and of the desktop launcher. patcher-cli:
//   patcher-cli [--dir DIR] --stdio
//   patcher-cli [--dir DIR] update
//   patcher-cli [--dir DIR] verify
//   patcher-cli [--dir DIR] repair
//   patcher-cli --help | -h
//   patcher-cli --version
// The desktop launcher: Patcher [--dir DIR] [--report-health], any other
// argument ignored.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct CliOptions {
    enum class Mode { Stdio, Update, Verify, Repair, Help, Version };
    Mode mode = Mode::Stdio;
    std::filesystem::path installDir;  // empty: the executable's own directory
};

// The usage text, in the launcher's language, naming `defaultInstallDir`, the
// folder used without --dir.
std::string cliUsage(const std::filesystem::path& defaultInstallDir);

// The arguments after the program name. nullopt with `error` set when they do
// not match the usage. --help, -h and --version answer whatever else is given.
std::optional<CliOptions> parseCliOptions(const std::vector<std::string>& arguments, std::string& error);

// The desktop launcher's arguments: the folder of "--dir DIR" (empty without
// one); every other argument is ignored, as the launcher always did. nullopt
// with `error` set when --dir has no folder or comes twice.
std::optional<std::filesystem::path> parseLauncherDir(const std::vector<std::string>& arguments, std::string& error);

// True when the desktop launcher's arguments hold kHealthReportFlag: a
// self-update's start check started it.
bool asksForHealthReport(const std::vector<std::string>& arguments);

// The folder that --dir named, made absolute and plain (no "." or "..", no
// trailing separator); empty with `error` set
// ("pas un dossier: <given>") when it is no folder.
std::filesystem::path existingInstallDir(const std::filesystem::path& given, std::string& error);
