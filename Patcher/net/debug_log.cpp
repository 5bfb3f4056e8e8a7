#include "net/debug_log.h"

#include <exception>
#include <fstream>
#include <mutex>

#include "app/process_values.h"

namespace {

std::mutex& logMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

void appendDebugLog(std::string_view line) {
    std::lock_guard<std::mutex> lock(logMutex());
    try {
        std::ofstream out(Process::inInstallDir("patcher_debug.txt"), std::ios::app);
        if (!out) return;
        out << line << '\n';
    } catch (const std::exception&) {
        // The log is best effort: losing a line must never fail a transfer.
    }
}
