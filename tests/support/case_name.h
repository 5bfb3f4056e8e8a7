#pragma once
// Test names for the cases of a table that carry no name of their own: the
// case's index, then its text with letters and digits kept and anything else
// as '_', cut to a readable length. The index keeps two cases apart.

#include <cstddef>
#include <string>
#include <string_view>

inline std::string caseName(std::size_t index, std::string_view text) {
    constexpr std::size_t kLongest = 40;
    std::string name = std::to_string(index);
    if (!text.empty()) name += '_';
    for (char c : text.substr(0, kLongest)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        name += plain ? c : '_';
    }
    return name;
}
