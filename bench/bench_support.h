// Helpers shared by the benchmark drivers: reproducible bytes, the layout and
// writing of generated release files, timing and peak RSS. Header only, since
// bench/CMakeLists.txt makes one program of every bench/*.cpp.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

// Small, fast, reproducible bytes (xorshift64*).
struct XorShift64Star {
    std::uint64_t state;

    std::uint64_t next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }

    // n bytes, one draw per 8 (the last draw is cut short when n is not a multiple of 8).
    void fill(char* out, std::size_t n) {
        for (std::size_t i = 0; i < n; i += 8) {
            const std::uint64_t v = next();
            std::memcpy(out + i, &v, std::min<std::size_t>(8, n - i));
        }
    }
};

// Relative path of the i-th generated release file, spread over 40 pack folders.
inline std::string packFilePath(std::size_t i) {
    return "Data/pack" + std::to_string(i % 40) + "/file" + std::to_string(i) + ".res";
}

// Writes `size` bytes from `bytes` to `file` (its folders made first), in
// pieces of buffer.size(); onPiece(data, n) sees every piece written. Returns
// false when the file could not be written.
template <class OnPiece>
bool writeGeneratedFile(const std::filesystem::path& file, std::uint64_t size, XorShift64Star& bytes,
                        std::vector<char>& buffer, OnPiece&& onPiece) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (std::uint64_t left = size; left > 0;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        bytes.fill(buffer.data(), n);
        out.write(buffer.data(), static_cast<std::streamsize>(n));
        onPiece(buffer.data(), n);
        left -= n;
    }
    return static_cast<bool>(out);
}

inline bool writeGeneratedFile(const std::filesystem::path& file, std::uint64_t size, XorShift64Star& bytes,
                               std::vector<char>& buffer) {
    return writeGeneratedFile(file, size, bytes, buffer, [](const char*, std::size_t) {});
}

// Seconds on the steady clock since `start`.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Peak resident set size of this process so far, in KiB.
inline long peakRssKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace bench
