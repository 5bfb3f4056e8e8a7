#include "net/debug_log.h"

#include <exception>
#include <fstream>
#include <mutex>


namespace {

std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

void appendDebugLog(const std::filesystem::path& log, std::string_view line) {
    if (log.empty()) return;
    std::lock_guard<std::mutex> lock(logMutex());
    try {
        std::ofstream out(log, std::ios::app);
        if (!out) return;
        out << line << '\n';
    } catch (const std::exception&) {
        // The log is best effort: losing a line must never fail a transfer.
    }
}
