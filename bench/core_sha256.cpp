// Hashes the files named on the command line with Sha256Hasher::hashFile, one
// hasher for the whole run. Prints "<digest>  <path>" per file on stdout, the
// layout of sha256sum, and the timing on stderr.

#include "bench_support.h"
#include "core/sha256.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE...\n", argv[0]);
        return 2;
    }
    try {
        Sha256Hasher hasher;
        std::uintmax_t bytes = 0;
        double seconds = 0;
        for (int i = 1; i < argc; ++i) {
            const std::filesystem::path path(argv[i]);
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(path, error);
            if (!error) bytes += size;
            const auto start = std::chrono::steady_clock::now();
            const std::string digest = hasher.hashFile(path);
            seconds += bench::secondsSince(start);
            std::printf("%s  %s\n", digest.c_str(), argv[i]);
        }
        const double mib = static_cast<double>(bytes) / (1024.0 * 1024.0);
        std::fprintf(stderr, "hashFile: %d files, %.1f MiB in %.3f s, %.1f MiB/s\n", argc - 1, mib, seconds,
                     seconds > 0 ? mib / seconds : 0.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
