#pragma once
// The command line of patcher-cli:
//   patcher-cli [--dir DIR] --stdio
//   patcher-cli [--dir DIR] update
//   patcher-cli [--dir DIR] verify
//   patcher-cli [--dir DIR] repair

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct CliOptions {
    enum class Mode { Stdio, Update, Verify, Repair };
    Mode mode = Mode::Stdio;
    std::filesystem::path installDir;   // empty: the executable's own directory
};

inline constexpr const char* kCliUsage =
    "usage: patcher-cli [--dir DIR] --stdio\n"
    "       patcher-cli [--dir DIR] update\n"
    "       patcher-cli [--dir DIR] verify\n"
    "       patcher-cli [--dir DIR] repair\n";

// The arguments after the program name. nullopt with `error` set when they do
// not match the usage.
std::optional<CliOptions> parseCliOptions(const std::vector<std::string>& arguments, std::string& error);
