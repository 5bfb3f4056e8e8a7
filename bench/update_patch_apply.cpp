// The launcher's application of a zstd patch, as an update does it: the base
// file, the patch and the rebuilt file each memory-mapped, the rebuilt file
// the decoder's stable output. Prints the decode speed (bytes of the rebuilt
// file per second) and the most anonymous memory the process held beyond what
// it held before (sampled every 2 ms), against the targets of 400 MB/s and
// 16 MiB.
//   bench_update_patch_apply [MiB of the file, default 256] [folder, default /tmp]
#include <zstd.h>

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
#include "core/mapped_file.h"
#include "update/delta/zstd_decode.h"

namespace fs = std::filesystem;

namespace {

// The process's anonymous resident memory, in bytes (Linux).
std::uint64_t anonymousBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("RssAnon:", 0) == 0) return std::strtoull(line.c_str() + 8, nullptr, 10) * 1024;
    return 0;
}

void writeAll(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    const fs::path folder = fs::path(argc > 2 ? argv[2] : "/tmp") / "patcher-patch-bench";
    fs::create_directories(folder);
    const std::size_t size = static_cast<std::size_t>(mib) << 20;

    // The base, and the new file: 5 % of it rewritten in scattered 64 KiB
    // blocks and 1 MiB inserted in the middle.
    std::string base(size, '\0');
    bench::XorShift64Star random{0x9e3779b97f4a7c15ULL};
    random.fill(base.data(), base.size());
    std::string target = base;
    const std::size_t blocks = size / 20 / 65536;
    for (std::size_t i = 0; i < blocks; ++i) random.fill(target.data() + (random.next() % (size - 65536)), 65536);
    std::string inserted(1 << 20, '\0');
    random.fill(inserted.data(), inserted.size());
    target.insert(target.size() / 2, inserted);

    // The patch, made fast here (the publisher takes its time at level 19).
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 3);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, 31);
    ZSTD_CCtx_refPrefix(cctx, base.data(), base.size());
    std::string patch(ZSTD_compressBound(target.size()), '\0');
    const size_t patchSize = ZSTD_compress2(cctx, patch.data(), patch.size(), target.data(), target.size());
    ZSTD_freeCCtx(cctx);
    if (ZSTD_isError(patchSize)) {
        std::fprintf(stderr, "patch: %s\n", ZSTD_getErrorName(patchSize));
        return 1;
    }
    patch.resize(patchSize);
    const fs::path baseFile = folder / "base.bin", patchFile = folder / "file.patch", outFile = folder / "new.bin";
    writeAll(baseFile, base);
    writeAll(patchFile, patch);
    const std::uint64_t targetSize = target.size();
    std::string().swap(base);
    std::string().swap(target);
    std::string().swap(patch);
    std::string().swap(inserted);

    const std::uint64_t before = anonymousBytes();
    std::atomic<bool> done{false};
    std::atomic<std::uint64_t> peak{before};
    std::thread sampler([&] {
        while (!done) {
            const std::uint64_t now = anonymousBytes();
            if (now > peak) peak = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const auto start = std::chrono::steady_clock::now();
    MappedFile prefix, frame, out;
    DecodeResult result;
    if (prefix.openToRead(baseFile) && frame.openToRead(patchFile) && out.createToWrite(outFile, targetSize)) {
        result = decodeZstdFrame({frame.data(), static_cast<std::size_t>(frame.size())},
                                 {prefix.data(), static_cast<std::size_t>(prefix.size())},
                                 {out.writableData(), static_cast<std::size_t>(out.size())});
    }
    out.close();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    done = true;
    sampler.join();
    fs::remove_all(folder);
    if (result.end != DecodeEnd::Done) {
        std::fprintf(stderr, "decode failed: %s\n", result.detail.c_str());
        return 1;
    }
    const double speed = static_cast<double>(targetSize) / seconds / 1e6;
    const double anonMiB = static_cast<double>(peak - before) / (1024.0 * 1024.0);
    std::printf("patch of %.1f MB for a file of %.1f MB\n", static_cast<double>(patchSize) / 1e6,
                static_cast<double>(targetSize) / 1e6);
    std::printf("apply: %.0f MB/s (target >= 400), anonymous memory beyond the mapped files: %.2f MiB (target <= 16)\n",
                speed, anonMiB);
    return speed >= 400 && anonMiB <= 16 ? 0 : 3;
}
