// Fetches a list of request paths from one server with N threads sharing one
// HttpSession, each file through PartFileDownload::downloadToFile (so every
// byte is hashed and written through a part file), and
// prints the wall time, the throughput and the process's peak RSS.
//
//   bench_net_download <base-url> <path-list> <output-dir> <threads>
//
// The path list holds one absolute request path per line ("/set/0001.bin"); each
// file lands at <output-dir>/<path>. One line of key=value pairs goes to stdout.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "net/http_session.h"
#include "update/download/failure_text.h"
#include "update/download/part_file_download.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <base-url> <path-list> <output-dir> <threads>\n", argv[0]);
        return 2;
    }
    const std::string baseUrl = argv[1];
    const std::filesystem::path outputDir = argv[3];
    const int threads = std::atoi(argv[4]);
    if (threads < 1) {
        std::fprintf(stderr, "threads must be at least 1\n");
        return 2;
    }

    std::vector<std::string> paths;
    std::ifstream list(argv[2]);
    for (std::string line; std::getline(list, line);) {
        if (!line.empty()) paths.push_back(line);
    }
    std::filesystem::create_directories(outputDir);
    HttpSessionOptions options;
    options.connectionCount = threads;
    options.debugLogPath = outputDir / "patcher_debug.txt";  // the debug log lands beside the files
    HttpSession session(options);
    if (const ConnectFailure failure = session.connect(baseUrl); failure != ConnectFailure::None) {
        std::fprintf(stderr, "%s\n", failureText(failure, baseUrl).c_str());
        return 1;
    }
    const PartFileDownload download(session);

    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<int> failures{0};
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            for (std::size_t i = next++; i < paths.size(); i = next++) {
                std::string digest;
                const bool ok = download.downloadToFile(paths[i], outputDir / paths[i].substr(1), digest,
                                                        [&](std::uint64_t chunk) { bytes += chunk; });
                if (!ok || digest.size() != 64) ++failures;
            }
        });
    }
    for (auto& worker : workers) worker.join();
    const double seconds = bench::secondsSince(start);
    session.close();

    std::printf("files=%zu bytes=%llu seconds=%.3f mb_per_s=%.1f peak_rss_kib=%ld failures=%d\n", paths.size(),
                static_cast<unsigned long long>(bytes.load()), seconds,
                seconds > 0 ? static_cast<double>(bytes.load()) / 1e6 / seconds : 0.0, bench::peakRssKib(),
                failures.load());
    return failures.load() == 0 ? 0 : 1;
}
