#pragma once
// The debug log patcher_debug.txt in the install directory: one line per
// transfer failure, appended for ever. Appends from all threads are serialised.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// Appends `line` to the log at `log` (nothing when `log` is empty). Never fails
// visibly: a log that cannot be opened loses the line.
void appendDebugLog(const std::filesystem::path& log, std::string_view line);

// Appends each of `lines`, in order.
void appendDebugLog(const std::filesystem::path& log, const std::vector<std::string>& lines);
