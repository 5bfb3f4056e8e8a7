/*
 * Appends lines to a text file under one process-wide mutex, held for a single line at a time.
 */
#include "net/debug_log.h"

#include <exception>
#include <mutex>
#include <string>

#include "core/own_file.h"

namespace {

std::mutex& logMutex() {
    // Initialised on first use, which C++ makes thread-safe, so no start-up order matters.
    static std::mutex mutex;
    return mutex;
}

}  // namespace

void appendDebugLog(const std::filesystem::path& log, std::string_view line) {
    if (log.empty()) return;
    std::lock_guard<std::mutex> lock(logMutex());
    try {
        std::string text(line);
        text += kTextLineEnd;
        int error = 0;
        appendToOwnFile(log, text, error);
    } catch (const std::exception&) {
        // The log is best effort: losing a line must never fail a transfer.
    }
}

void appendDebugLog(const std::filesystem::path& log, const std::vector<std::string>& lines) {
    // The lock is retaken per line, so another thread's line may land between two of these.
    for (const std::string& line : lines) appendDebugLog(log, line);
}
