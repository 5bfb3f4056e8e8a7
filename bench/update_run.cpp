// Benchmark driver for the update engine. Subcommands:
//   generate DIR FILES BYTES       a release folder of FILES files, BYTES in all, sizes
//                                  spread like a game's (publish it with tools/publish_release.py)
//   generate-small DIR FILES       a release folder of FILES files of 16 to 64 bytes each
//   run INSTALL BASEURL CONNECTIONS
//                                  one update run; prints "wall_s=<seconds> rss_kib=<peak>
//                                  ready=<0|1> last=<last status line>"
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "update/update_run.h"

namespace fs = std::filesystem;

namespace {

class LastStatus final : public UiChannel {
public:
    void post(UiEvent event) override {
        std::lock_guard<std::mutex> guard(lock_);
        if (const auto* status = event.get<StatusText>()) last_ = status->text;
        if (const auto* ready = event.get<ReadyFlag>()) ready_ = ready->canPlay;
    }
    std::string last_;
    bool ready_ = false;

private:
    std::mutex lock_;
};

// Many small files, a body of medium ones and a few large archives, scaled
// to the wanted total.
std::vector<std::uint64_t> gameLikeSizes(std::size_t count, std::uint64_t total) {
    std::vector<std::uint64_t> weights(count);
    std::uint64_t seed = 0x9e3779b97f4a7c15ull;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        const std::uint64_t r = seed >> 33;
        std::uint64_t w;
        if (i % 100 == 0)
            w = 8'000'000 + r % 40'000'000;  // 1%: large
        else if (i % 10 == 0)
            w = 300'000 + r % 3'000'000;  // 9%: medium-large
        else if (i % 3 == 0)
            w = 30'000 + r % 300'000;  // 30%: medium
        else
            w = 500 + r % 30'000;  // 60%: small
        weights[i] = w;
        sum += w;
    }
    std::vector<std::uint64_t> sizes(count);
    std::uint64_t assigned = 0;
    for (std::size_t i = 0; i < count; ++i) {
        sizes[i] =
            std::max<std::uint64_t>(1, static_cast<std::uint64_t>(static_cast<long double>(weights[i]) * total / sum));
        assigned += sizes[i];
    }
    if (assigned < total) sizes[0] += total - assigned;
    return sizes;
}

int generate(const fs::path& dir, std::size_t count, std::uint64_t total) {
    const auto sizes = gameLikeSizes(count, total);
    bench::XorShift64Star bytes{0x123456789abcdefull};
    std::vector<char> buffer(1 << 20);
    for (std::size_t i = 0; i < count; ++i) {
        const fs::path file = dir / bench::packFilePath(i);
        if (!bench::writeGeneratedFile(file, sizes[i], bytes, buffer))
            throw std::runtime_error("cannot write " + file.string());
    }
    return 0;
}

int generateSmall(const fs::path& dir, std::size_t count) {
    bench::XorShift64Star bytes{0x2545f4914f6cdd1dull};
    std::vector<char> buffer(64);
    for (std::size_t i = 0; i < count; ++i) {
        const fs::path file = dir / bench::packFilePath(i);
        if (!bench::writeGeneratedFile(file, 16 + bytes.next() % 49, bytes, buffer))
            throw std::runtime_error("cannot write " + file.string());
    }
    return 0;
}

int run(const fs::path& install, const std::string& baseUrl, int connections) {
    LastStatus channel;
    PatcherContext context;
    context.installDir = install;  // the debug log goes there too
    context.baseUrl = baseUrl;
    context.connections = connections;
    const auto start = std::chrono::steady_clock::now();
    runUpdate(channel, context);
    const double wall = bench::secondsSince(start);
    std::printf("wall_s=%.3f rss_kib=%ld ready=%d last=\"%s\"\n", wall, bench::peakRssKib(), channel.ready_ ? 1 : 0,
                channel.last_.c_str());
    return channel.ready_ ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() == 4 && args[0] == "generate")
            return generate(args[1], std::stoul(args[2]), std::stoull(args[3]));
        if (args.size() == 3 && args[0] == "generate-small") return generateSmall(args[1], std::stoul(args[2]));
        if (args.size() == 4 && args[0] == "run") return run(args[1], args[2], std::stoi(args[3]));
    } catch (const std::exception& e) {
        std::cerr << "bench_update_run: " << e.what() << '\n';
        return 2;
    }
    std::cerr << "usage: bench_update_run generate DIR FILES BYTES | generate-small DIR FILES\n"
                 "       | run INSTALL BASEURL CONNECTIONS\n";
    return 2;
}
