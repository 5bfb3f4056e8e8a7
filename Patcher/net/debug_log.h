#pragma once
// The debug log patcher_debug.txt in the install directory: one line per
// transfer failure, appended for ever. Appends from all threads are serialised.

#include <string_view>

// Never fails visibly: a log that cannot be opened loses the line.
void appendDebugLog(std::string_view line);
