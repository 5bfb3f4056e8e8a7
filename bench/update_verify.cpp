// Benchmark driver for the check run's examination. Subcommands:
//   generate DIR FILES BYTES MANIFEST
//       an installation of FILES files, BYTES in all, under DIR, and the
//       version.json that lists them (path, size, SHA-256) at MANIFEST
//   verify DIR MANIFEST THREADS
//       the examination of DIR against MANIFEST on THREADS workers; prints
//       "wall_s=<seconds> total=<n> ok=<n> missing=<n> corrupt=<n>"
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "core/sha256.h"
#include "net/server_manifest.h"
#include "update/check/check_run.h"

namespace fs = std::filesystem;

namespace {

class NoPage final : public UiChannel {
public:
    void post(UiEvent) override {}
};

int generate(const fs::path& dir, std::size_t count, std::uint64_t total, const fs::path& manifestPath) {
    Sha256Hasher hasher;
    std::vector<char> buffer(1 << 20);
    bench::XorShift64Star bytes{0x9E3779B97F4A7C15ULL};
    const std::uint64_t base = total / count;
    std::ostringstream manifest;
    manifest << "{\"version\":1,\"files\":[";
    std::uint64_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
        // Sizes from 0.5x to 1.5x the mean; the last file takes the remainder.
        std::uint64_t size = base / 2 + (base * ((i * 7919) % 1000)) / 1000;
        if (i + 1 == count) size = total > written ? total - written : 0;
        written += size;
        const std::string path = "Data/" + std::to_string(i % 100) + "/file" + std::to_string(i) + ".res";
        Sha256Hasher::HashHandle hash = hasher.beginHash();
        const bool wrote = bench::writeGeneratedFile(
            dir / path, size, bytes, buffer, [&](const char* data, std::size_t n) { hasher.hashData(hash, data, n); });
        manifest << (i ? "," : "") << "{\"path\":\"" << path << "\",\"size\":" << size << ",\"sha256\":\""
                 << hasher.finishHex(hash) << "\",\"url\":\"" << path << "\"}";
        if (!wrote) {
            std::cerr << "bench_update_verify: cannot write " << (dir / path) << '\n';
            return 1;
        }
    }
    manifest << "]}";
    std::ofstream(manifestPath, std::ios::binary) << manifest.str();
    return 0;
}

int verify(const fs::path& dir, const fs::path& manifestPath, int threads) {
    std::ifstream in(manifestPath, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ServerManifest manifest;
    std::string error;
    if (!parseManifest(text, manifest, error)) {
        std::cerr << "bench_update_verify: " << error << '\n';
        return 1;
    }
    NoPage page;
    const auto start = std::chrono::steady_clock::now();
    const CheckResult result = examineInstallation(page, manifest, dir, threads);
    const double wall = bench::secondsSince(start);
    std::cout << "wall_s=" << wall << " total=" << result.total << " ok=" << result.ok << " missing=" << result.missing
              << " corrupt=" << result.corrupt << '\n';
    return result.ok == result.total ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 5 && args[0] == "generate")
            return generate(args[1], std::stoul(args[2]), std::stoull(args[3]), args[4]);
        if (args.size() == 4 && args[0] == "verify") return verify(args[1], args[2], std::stoi(args[3]));
    } catch (const std::exception& error) {
        std::cerr << "bench_update_verify: " << error.what() << '\n';
        return 1;
    }
    std::cerr << "usage: bench_update_verify generate DIR FILES BYTES MANIFEST | verify DIR MANIFEST THREADS\n";
    return 2;
}
