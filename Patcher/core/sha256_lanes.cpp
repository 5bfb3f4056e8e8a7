/*
 * Runs up to sixteen SHA-256 streams side by side through a kernel picked at run time. The streams
 * share one state array, with word k of a lane at k * lanes_ + lane, the layout the kernels
 * expect. A lane goes through restart, then addBlocks for whole blocks, then padEnd on the
 * caller's buffer and addBlocks once more for the bytes it returns; only then is digest
 * meaningful.
 */
#include "core/sha256_lanes.h"

#include "core/sha256.h"
#include "core/sha256_lanes_kernels.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

constexpr std::uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// Read by the lanes that take no part in a call.
alignas(64) constexpr unsigned char kIdleBlock[Sha256Lanes::kBlockSize] = {};

#if defined(__x86_64__) || defined(__i386__)
bool cpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
bool cpuHasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}
#else
bool cpuHasAvx2() { return false; }
bool cpuHasAvx512() { return false; }
#endif

}  // namespace

// A kernel must be both compiled in and supported by the processor, since the stub in a build
// without it does nothing. Plain new is used because the constructor is private to the class, out
// of reach of std::make_unique.
std::unique_ptr<Sha256Lanes> Sha256Lanes::withLanes(std::size_t lanes) {
    namespace k = sha256_lane_kernels;
    if (lanes == k::kAvx512Lanes && k::haveAvx512Kernel() && cpuHasAvx512())
        return std::unique_ptr<Sha256Lanes>(new Sha256Lanes(lanes, k::compressAvx512));
    if (lanes == k::kAvx2Lanes && k::haveAvx2Kernel() && cpuHasAvx2())
        return std::unique_ptr<Sha256Lanes>(new Sha256Lanes(lanes, k::compressAvx2));
    if (lanes == k::kShaLanes && k::haveShaKernel() && cpuHasShaInstructions())
        return std::unique_ptr<Sha256Lanes>(new Sha256Lanes(lanes, k::compressSha));
    return nullptr;
}

bool Sha256Lanes::cpuHasShaInstructions() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Fails when the processor has no leaf 7, so the bit is not read from unset registers.
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return ((ebx >> 29) & 1u) != 0;  // leaf 7, EBX bit 29: SHA
#else
    return false;
#endif
}

std::unique_ptr<Sha256Lanes> Sha256Lanes::forThisCpu() {
    if (cpuHasShaInstructions()) return withLanes(sha256_lane_kernels::kShaLanes);
    if (auto wide = withLanes(sha256_lane_kernels::kAvx512Lanes)) return wide;
    return withLanes(sha256_lane_kernels::kAvx2Lanes);
}

void Sha256Lanes::restart(std::size_t lane) {
    for (std::size_t k = 0; k < 8; ++k) state_[k * lanes_ + lane] = kInitialState[k];
}

void Sha256Lanes::addBlocks(const unsigned char* const data[], std::size_t blocks) {
    if (blocks == 0) return;
    const unsigned char* from[kMaxLanes];
    std::uint32_t active = 0;
    for (std::size_t lane = 0; lane < lanes_; ++lane) {
        // Kernels read a block for every lane, so a null entry needs a readable one. One block is
        // enough for any count, as inactive lanes do not advance.
        from[lane] = data[lane] ? data[lane] : kIdleBlock;
        if (data[lane]) active |= 1u << lane;
    }
    if (active != 0) kernel_(state_, from, blocks, active);
}

std::size_t Sha256Lanes::padEnd(unsigned char* end, std::size_t tail, std::uint64_t total) {
    // The 0x80 byte and the 8-byte length need 9 bytes: a tail of 55 fills one block exactly, 56
    // spills into a second.
    const std::size_t length = tail < 56 ? kBlockSize : 2 * kBlockSize;
    end[tail] = 0x80;
    std::memset(end + tail + 1, 0, length - tail - 1 - 8);
    const std::uint64_t bits = total * 8;
    // The bit count of the whole stream, not of the tail, stored big-endian in the last 8 bytes.
    for (std::size_t i = 0; i < 8; ++i) end[length - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
    return length;
}

std::array<unsigned char, 32> Sha256Lanes::digest(std::size_t lane) const {
    std::array<unsigned char, 32> out{};
    for (std::size_t k = 0; k < 8; ++k) {
        const std::uint32_t word = state_[k * lanes_ + lane];
        // Most significant byte first: 0x6a09e667 becomes 6a 09 e6 67.
        for (std::size_t i = 0; i < 4; ++i) out[4 * k + i] = static_cast<unsigned char>(word >> (24 - 8 * i));
    }
    return out;
}

std::string Sha256Lanes::digestHex(std::size_t lane) const { return sha256DigestText(digest(lane)); }
