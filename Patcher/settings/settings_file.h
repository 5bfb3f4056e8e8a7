#pragma once
// The game client's settings file, zhon.ini: lines of a key and a value. Lines
// this program does not manage (comments, other keys, blank lines) are kept as
// they are, in their order.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct SettingsDocument {
    std::vector<std::string> lines;  // without line breaks
    bool exists = false;             // the file could be opened when read
};

// A missing or unreadable file gives no lines and exists == false.
SettingsDocument readSettings(const std::filesystem::path& path);

// Writes every line followed by CR LF. The old file is replaced only once the
// new text is completely on disk, so a failed write leaves it as it was.
bool writeSettings(const std::filesystem::path& path, const SettingsDocument& document);

// A line's key: its first token, between spaces and tabs.
std::string_view lineKey(std::string_view line);
// The rest of the line after the key and its separating blanks, without
// trailing blanks; empty when the line has no separator.
std::string_view lineValue(std::string_view line);

// The value of the first line with this exact key, or "".
std::string getText(const SettingsDocument& document, std::string_view key);
// Base-10 integer as std::stoi reads it (trailing characters ignored);
// `fallback` when absent, empty, without digits or outside 32 bits.
int getInteger(const SettingsDocument& document, std::string_view key, int fallback);
// 32-bit float as std::stof reads it; `fallback` when absent, empty,
// unreadable, out of range or not a number.
float getDecimal(const SettingsDocument& document, std::string_view key, float fallback);
// Two integers read in turn as from a text stream; false unless both were read.
bool getPair(const SettingsDocument& document, std::string_view key, int& first, int& second);

// Replaces the first line with this key by key + " " + value, or appends that
// line when no line has the key.
void setValue(SettingsDocument& document, std::string_view key, std::string_view value);
