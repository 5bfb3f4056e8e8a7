#pragma once
// Starting a program that outlives us: no shell, no handle of ours inherited,
// not waited for. Used by the game launch and the self-update restart.

#include <filesystem>
#include <string>
#include <vector>

enum class DetachedStart { Started, WrongExecutableFormat, Failed };

// Starts `program` with `arguments` (after the program name) in `workingDir`.
DetachedStart startDetachedProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                   const std::filesystem::path& workingDir);
