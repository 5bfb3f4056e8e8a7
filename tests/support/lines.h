#pragma once
// Lines a test collected (status lines, page messages, output), and whether
// one of them is exactly `line`.

#include <algorithm>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

inline bool has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
