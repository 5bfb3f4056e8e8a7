/*
 * Loads the settings file as a list of lines, looks up and replaces single lines by key, and
 * writes the list back. A line is a key, blanks and a value. Lookups and setValue both use the
 * first line with a key, so a value just set is the one read next. Changes reach the disk only
 * through writeSettings, which ends each line with CR LF whatever the file used before.
 */
#include "settings/settings_file.h"

#include <cmath>
#include <exception>
#include <fstream>
#include <sstream>
#include <system_error>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

const std::string* findLine(const SettingsDocument& document, std::string_view key) {
    for (const std::string& line : document.lines) {
        if (lineKey(line) == key) return &line;
    }
    return nullptr;
}

// The file to write: the target of a symbolic link, so the link survives.
std::filesystem::path resolvedTarget(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        std::filesystem::path target = std::filesystem::canonical(path, ec);
        if (!ec) return target;
    }
    return path;
}

}  // namespace

SettingsDocument readSettings(const std::filesystem::path& path) {
    SettingsDocument document;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) return document;
    document.exists = true;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
        document.lines.push_back(line);
    }
    return document;
}

bool writeSettings(const std::filesystem::path& path, const SettingsDocument& document) {
    const std::filesystem::path target = resolvedTarget(path);
    std::error_code ec;
    const bool replacing = std::filesystem::exists(target, ec);
    if (replacing) {
        // A file we may not write stays as it is, even where the folder would
        // let a new file take its place.
        std::ofstream probe(target, std::ios::binary | std::ios::app);
        if (!probe.is_open()) return false;
    }

    // Written beside the target because a rename replaces a file in one step only within one file
    // system; until then the old settings stay intact.
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out.is_open()) return false;
        for (const std::string& line : document.lines) {
            out << line << "\r\n";
        }
        // Forces buffered text out so that a write error, such as a full disk, shows in the stream
        // state before the rename.
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(temporary, ec);
            return false;
        }
    }
    // The new file takes the old one's place, so it gets the old permissions first. A failure here
    // does not stop the save: the rename overwrites `ec`.
    if (replacing) {
        std::filesystem::permissions(temporary, std::filesystem::status(target, ec).permissions(), ec);
    }
    std::filesystem::rename(temporary, target, ec);
    if (ec) {
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}

// Takes the first word as a view into `line`: "  vsync   1" gives "vsync", a blank line an empty
// view.
std::string_view lineKey(std::string_view line) {
    std::size_t start = 0;
    while (start < line.size() && isBlank(line[start])) ++start;
    std::size_t end = start;
    while (end < line.size() && !isBlank(line[end])) ++end;
    return line.substr(start, end - start);
}

// Skips leading blanks, the key and the blanks after it, then trims the end: "resolution 1920 1080
// " gives "1920 1080" with its inner blank. A key alone gives an empty view.
std::string_view lineValue(std::string_view line) {
    std::size_t position = 0;
    while (position < line.size() && isBlank(line[position])) ++position;
    while (position < line.size() && !isBlank(line[position])) ++position;
    while (position < line.size() && isBlank(line[position])) ++position;
    std::size_t end = line.size();
    while (end > position && isBlank(line[end - 1])) --end;
    return line.substr(position, end - position);
}

std::string getText(const SettingsDocument& document, std::string_view key) {
    const std::string* line = findLine(document, key);
    return line ? std::string(lineValue(*line)) : std::string();
}

int getInteger(const SettingsDocument& document, std::string_view key, int fallback) {
    const std::string text = getText(document, key);
    if (text.empty()) return fallback;
    try {
        // Reads a leading number and ignores what follows, so "60fps" gives 60; text without a
        // leading number or beyond the int range throws and gives the fallback.
        return std::stoi(text, nullptr, 10);
    } catch (const std::exception&) {
        return fallback;
    }
}

float getDecimal(const SettingsDocument& document, std::string_view key, float fallback) {
    const std::string text = getText(document, key);
    if (text.empty()) return fallback;
    try {
        const float value = std::stof(text);
        // "nan" would travel to the page as a bare word and break its JSON.
        return std::isnan(value) ? fallback : value;
    } catch (const std::exception&) {
        return fallback;
    }
}

bool getPair(const SettingsDocument& document, std::string_view key, int& first, int& second) {
    std::istringstream in(getText(document, key));
    int a = 0;
    int b = 0;
    // Parsed into locals first, so the caller's variables stay untouched when either number is
    // missing.
    if (!(in >> a >> b)) return false;
    first = a;
    second = b;
    return true;
}

void setValue(SettingsDocument& document, std::string_view key, std::string_view value) {
    std::string line;
    line.reserve(key.size() + 1 + value.size());
    line.append(key).append(" ").append(value);
    // Only the first match is replaced, together with whatever followed its old value; a missing
    // key is appended at the end.
    for (std::string& existing : document.lines) {
        if (lineKey(existing) == key) {
            existing = std::move(line);
            return;
        }
    }
    document.lines.push_back(std::move(line));
}
