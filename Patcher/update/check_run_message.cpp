/*
 * Builds the JSON text of the check message by hand, and the summary line. Both message forms
 * start from head(), which leaves the object open for them to close. Two loops over the same
 * leading problemPaths fill samples and sampleStates, so an index means the same file in both.
 */
#include "update/check_run.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::size_t kMaxSamples = 40;

// A sample as the page must read it: a backslash goes out as "\/", which the
// page reads as "/". Control bytes are escaped so the message stays JSON.
void appendSample(std::string& out, std::string_view path) {
    out += '"';
    for (char c : path) {
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\/";
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // Backslash, u, four hex digits and the ending zero take 7 of the 8 bytes.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
            out += escaped;
        } else {
            // UTF-8 bytes from 0x80 up pass unchanged thanks to the unsigned cast in the test; as
            // negative chars they would count as below 0x20.
            out += c;
        }
    }
    out += '"';
}

std::string head(std::string_view mode) {
    return "{\"type\":\"check\",\"mode\":\"" + std::string(mode) + "\",\"done\":true";
}

}  // namespace

std::string checkMessage(std::string_view mode, const CheckResult& result) {
    std::string out = head(mode);
    out += ",\"total\":" + std::to_string(result.total);
    out += ",\"ok\":" + std::to_string(result.ok);
    out += ",\"missing\":" + std::to_string(result.missing);
    out += ",\"corrupt\":" + std::to_string(result.corrupt);
    out += ",\"bytes\":" + std::to_string(result.bytes);
    out += ",\"samples\":[";
    // With 55 problems 40 are listed, while the counts above still cover all 55.
    const std::size_t count = std::min(result.problemPaths.size(), kMaxSamples);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ',';
        appendSample(out, result.problemPaths[i]);
    }
    // Beside each sample, whether that file is missing or damaged.
    out += "],\"sampleStates\":[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ',';
        // The search needs missingPaths sorted as std::string compares; otherwise a missing file
        // could be reported as corrupt.
        const bool missing = std::binary_search(result.missingPaths.begin(), result.missingPaths.end(),
                                                result.problemPaths[i]);
        out += missing ? "\"missing\"" : "\"corrupt\"";
    }
    out += "]}";
    return out;
}

std::string checkErrorMessage(std::string_view mode, std::string_view error) {
    // The error text goes in unescaped, so it must hold no quote, backslash or control byte.
    return head(mode) + ",\"error\":\"" + std::string(error) + "\"}";
}

std::string checkSummary(const CheckResult& result) {
    std::string line = std::to_string(result.ok) + " fichier(s) corrects";
    if (result.missing != 0) line += ", " + std::to_string(result.missing) + " manquant(s)";
    if (result.corrupt != 0) line += ", " + std::to_string(result.corrupt) + " abime(s)";
    return line + ".";
}
