/*
 * Decodes strict base64 in one pass, six bits per character, and gives up with nullopt at the
 * first broken rule instead of returning partial bytes.
 */
#include "core/base64.h"

#include <cstddef>
#include <cstdint>

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    // At most two "=" count as padding; a third stays in the text, where base64Value refuses it.
    std::size_t padding = 0;
    while (padding < 2 && text[text.size() - 1 - padding] == '=') ++padding;
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        const int value = base64Value(text[i]);
        if (value < 0) return std::nullopt;
        // For "TWE=", 19 and 22 make 1238, whose top eight bits give 77 ('M'); adding 4 gives 97
        // ('a') and leaves two zero bits.
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    // The bits left over must be zero, so that one byte string has one text.
    if ((bits & ((1u << count) - 1)) != 0) return std::nullopt;
    return bytes;
}
