#pragma once
// zstd frames made in the tests as the publisher makes them: a whole file
// compressed, and a patch of one file against another (the base as the
// compressor's prefix, as `zstd --patch-from` does). Header-only: only the
// programs that link the launcher's update library (and libzstd with it) use it.

#include <zstd.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zstd_frames {

inline std::string compressWith(std::string_view content, std::string_view prefix) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    if (!context) throw std::runtime_error("no zstd context");
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, 3);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    // The window reaches back over the whole base.
    int windowLog = 10;
    while ((std::uint64_t{1} << windowLog) < prefix.size() + content.size() && windowLog < 31) ++windowLog;
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
    // Matches far back in a large base, as `--long` finds them.
    ZSTD_CCtx_setParameter(context, ZSTD_c_enableLongDistanceMatching, 1);
    if (!prefix.empty()) ZSTD_CCtx_refPrefix(context, prefix.data(), prefix.size());
    std::string out(ZSTD_compressBound(content.size()), '\0');
    const size_t size = ZSTD_compress2(context, out.data(), out.size(), content.data(), content.size());
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(size)) throw std::runtime_error(ZSTD_getErrorName(size));
    out.resize(size);
    return out;
}

// The file as one zstd frame.
inline std::string compressed(std::string_view content) { return compressWith(content, {}); }

// A frame that rebuilds `target` from `base`.
inline std::string patch(std::string_view base, std::string_view target) { return compressWith(target, base); }

// `size` bytes no compressor can shrink, the same for the same seed.
inline std::string randomBytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator() & 0xff);
    return bytes;
}

// `base` with a few blocks rewritten and some bytes inserted in the middle:
// a new version of a file that a patch carries in a few KiB.
inline std::string changed(std::string base, std::uint32_t seed) {
    std::mt19937 generator(seed);
    for (int block = 0; block < 4; ++block) {
        const std::size_t at = generator() % (base.size() - 512);
        base.replace(at, 512, randomBytes(512, seed + block));
    }
    base.insert(base.size() / 2, randomBytes(1000, seed * 7 + 1));
    return base;
}

}  // namespace zstd_frames
