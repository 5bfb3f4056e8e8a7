/*
 * Builds the console's progress text: progressLine joins the parts that have a value, using
 * formatSize for sizes and speed and formatTimeLeft for the time. The file name comes last because
 * it alone may be shortened, to whatever width the rest leaves.
 */
#include "ui/progress_line.h"

#include <algorithm>
#include <cstdio>

std::string formatSize(std::uint64_t bytes) {
    constexpr double kMebi = 1024.0 * 1024.0;
    constexpr double kGibi = kMebi * 1024.0;
    char text[64];
    const double value = static_cast<double>(bytes);
    // The unit is chosen from the exact byte count, before rounding, so one byte less than 1024^3
    // shows as "1024.0 Mo".
    if (bytes >= 1024ULL * 1024ULL * 1024ULL)
        std::snprintf(text, sizeof text, "%.2f Go", value / kGibi);
    else
        std::snprintf(text, sizeof text, "%.1f Mo", value / kMebi);
    return text;
}

std::string formatTimeLeft(std::int64_t seconds) {
    if (seconds < 0) return {};
    std::string text;
    if (seconds < 60) {
        text = std::to_string(seconds) + " s";
    } else if (seconds < 3600) {
        const std::int64_t rest = seconds % 60;
        text = std::to_string(seconds / 60) + " min" + (rest ? " " + std::to_string(rest) + " s" : "");
    } else {
        // 3601 s gives 61 minutes, so "1 h 1 min"; 7141 s gives 120, so "2 h" with no minutes
        // part.
        const std::int64_t minutes = (seconds + 59) / 60;  // rounded up, as the seconds are
        const std::int64_t rest = minutes % 60;
        text = std::to_string(minutes / 60) + " h" + (rest ? " " + std::to_string(rest) + " min" : "");
    }
    // One unit alone ("1 s", "1 min", "1 h") is singular.
    const bool single = text == "1 s" || text == "1 min" || text == "1 h";
    return text + (single ? " restante" : " restantes");
}

std::string progressLine(const ProgressRecord& record, std::size_t maxWidth) {
    std::string line = std::to_string(record.percent) + "%  " + formatSize(record.downloadedBytes) + " / " +
                       formatSize(record.totalBytes);
    if (record.speed != 0) line += "  " + formatSize(record.speed) + "/s";
    if (record.secondsLeft >= 0) line += "  " + formatTimeLeft(record.secondsLeft);
    if (record.fileIndex != 0 && record.fileCount != 0)
        line += "  " + std::to_string(record.fileIndex) + " / " + std::to_string(record.fileCount) + " fichiers";

    std::string file = record.currentFile;
    std::replace(file.begin(), file.end(), '\\', '/');
    if (file.empty()) return line;

    const std::string separator = "  ";
    if (maxWidth != 0) {
        const std::size_t used = line.size() + separator.size();
        const std::string ellipsis = "...";
        // Without room for the ellipsis and at least one character of the name, the file is left
        // out.
        if (used + ellipsis.size() >= maxWidth) return line;
        // With maxWidth 40, used 30 and a name of 20, the last 40 - 30 - 3 = 7 characters are
        // kept; with "..." the line is exactly 40 long.
        if (used + file.size() > maxWidth)
            file = ellipsis + file.substr(file.size() - (maxWidth - used - ellipsis.size()));
    }
    return line + separator + file;
}
