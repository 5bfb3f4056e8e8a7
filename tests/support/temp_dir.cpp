/*
 * Gives each test a directory of its own that is removed with the TempDir object, and file helpers
 * that work on raw bytes. TestInstallDir builds on this: context() places the install in the
 * temporary directory, and both sessionOptions() and debugLog() take the log path from that
 * context, so a test reads back the same file the session was told to write.
 */
#include "support/temp_dir.h"

#include <stdlib.h>
#ifdef _WIN32
#include <process.h>

#include <cstdint>
#include <mutex>
#include <random>
#endif

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
// No mkdtemp on Windows: a name made of the process id and a random number,
// taken only when the directory did not exist yet.
TempDir::TempDir() {
    // Shared by all TempDir objects of the process; the generator is not thread-safe, hence the
    // mutex around each draw.
    static std::mt19937_64 random{std::random_device{}()};
    static std::mutex randomMutex;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::uint64_t value = 0;
        {
            std::lock_guard<std::mutex> lock(randomMutex);
            value = random();
        }
        const std::filesystem::path candidate =
            std::filesystem::temp_directory_path() /
            ("patcher-test-" + std::to_string(_getpid()) + "-" + std::to_string(value % 1000000007u));
        std::error_code ec;
        // Returns false both for a name that already exists and for an error, and either way the
        // next attempt draws a new name. Only a directory created by this very call is taken, so
        // two tests never share one.
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}
#else
TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "patcher-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}
#endif

TempDir::~TempDir() {
    // With an error code remove_all reports a failure instead of throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::filesystem::path& path, std::string_view content) {
    // A bare file name has no parent, and there is no directory to create for it.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened reads as an empty string, so the result does not tell a missing
// file from an empty one.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

PatcherContext TestInstallDir::context(std::string baseUrl) const {
    PatcherContext context;
    context.installDir = dir_.path();
    context.executablePath = dir_.path() / "Patcher";
    context.baseUrl = std::move(baseUrl);
    return context;
}

HttpSessionOptions TestInstallDir::sessionOptions(HttpSessionOptions base) const {
    base.debugLogPath = context().debugLogPath();
    return base;
}

std::vector<std::string> TestInstallDir::debugLog() const {
    std::vector<std::string> lines;
    std::ifstream in(context().debugLogPath(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Binary mode keeps the '\r' of a CRLF ending, so it is removed here and tests compare the
        // same text on every platform.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}
