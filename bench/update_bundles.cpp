// Benchmark driver for bundle extraction. Subcommands:
//   generate DIR FILES BYTES        a release folder of FILES files of equal size, BYTES in
//                                   all, whose content deflates to about half its size
//   extract ARCHIVE DEST THREADS    unpacks every file entry of ARCHIVE below DEST with the
//                                   update engine's bundle extraction; prints "wall_s=<seconds>
//                                   entries=<count>"
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "update/bundles/bundle_extract.h"
#include "update/bundles/zip_archive.h"

namespace fs = std::filesystem;

namespace {

// Half pseudo-random bytes, half a repeated text: game data compresses about so.
void fillCompressible(bench::XorShift64Star& bytes, char* out, std::size_t n) {
    static const char kText[] = "texture mesh sound script map ";
    for (std::size_t i = 0; i < n; i += 8) {
        const std::size_t k = std::min<std::size_t>(8, n - i);
        if ((i / 64) % 2 == 0) {
            bytes.fill(out + i, k);
        } else {
            for (std::size_t j = 0; j < k; ++j) out[i + j] = kText[(i + j) % (sizeof kText - 1)];
        }
    }
}

int generate(const fs::path& dir, std::size_t count, std::uint64_t total) {
    bench::XorShift64Star bytes{0x9e3779b97f4a7c15ull};
    const std::uint64_t each = std::max<std::uint64_t>(1, total / std::max<std::size_t>(count, 1));
    std::vector<char> buffer(static_cast<std::size_t>(each));
    for (std::size_t i = 0; i < count; ++i) {
        const fs::path file = dir / bench::packFilePath(i);
        fs::create_directories(file.parent_path());
        fillCompressible(bytes, buffer.data(), buffer.size());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (!out) throw std::runtime_error("cannot write " + file.string());
    }
    return 0;
}

int extract(const fs::path& archive, const fs::path& dest, int threads) {
    std::set<std::string> needed;
    {
        ZipArchive zip;
        if (!zip.open(archive)) throw std::runtime_error("cannot open " + archive.string());
        for (std::uint64_t i = 0; i < zip.entryCount(); ++i)
            if (!zip.isDirectory(i)) needed.insert(zip.entryName(i));
    }
    fs::create_directories(dest);
    const auto start = std::chrono::steady_clock::now();
    std::string error;
    const bool ok = extractBundle(archive, BundleExtraction{dest, needed, threads, nullptr, 0}, error);
    const double wall = bench::secondsSince(start);
    if (!ok) {
        std::cerr << "bench_update_bundles: extraction failed: " << error << '\n';
        return 1;
    }
    std::printf("wall_s=%.3f entries=%zu\n", wall, needed.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 4 && args[0] == "generate")
            return generate(args[1], std::stoul(args[2]), std::stoull(args[3]));
        if (args.size() == 4 && args[0] == "extract") return extract(args[1], args[2], std::stoi(args[3]));
    } catch (const std::exception& e) {
        std::cerr << "bench_update_bundles: " << e.what() << '\n';
        return 2;
    }
    std::cerr << "usage: bench_update_bundles generate DIR FILES BYTES | extract ARCHIVE DEST THREADS\n";
    return 2;
}
