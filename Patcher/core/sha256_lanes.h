#pragma once
// Several SHA-256 hashes advanced side by side on one thread, each stream in
// its own element of the processor's vector registers (or, on the SHA
// instructions, in its own registers): where a single stream is bound by the
// latency of its rounds, several run in about the time of one or two. Lanes take whole 64-byte blocks; padEnd writes the
// padding that closes a stream, after which the lane's state is its digest.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class Sha256Lanes {
public:
    static constexpr std::size_t kBlockSize = 64;
    static constexpr std::size_t kMaxLanes = 16;
    // Room padEnd may write past a stream's last whole block.
    static constexpr std::size_t kEndRoom = 2 * kBlockSize;

    // The fastest kernel this processor runs: the three lanes of the SHA
    // instructions where it has them (one such stream outruns sixteen vector
    // lanes), else the widest vector kernel; null when it has none (no AVX2).
    static std::unique_ptr<Sha256Lanes> forThisCpu();
    static bool cpuHasShaInstructions();
    // A kernel of exactly `lanes` lanes (3 on the SHA instructions, 8 or 16),
    // null when this processor cannot run it.
    static std::unique_ptr<Sha256Lanes> withLanes(std::size_t lanes);

    std::size_t lanes() const { return lanes_; }

    // Starts a new stream in `lane`.
    void restart(std::size_t lane);

    // Adds `blocks` blocks of 64 bytes read from data[i] to lane i, for every
    // lane with a non-null entry; the others are left as they are.
    void addBlocks(const unsigned char* const data[], std::size_t blocks);

    // Closes a stream of `total` bytes whose last `tail` bytes (fewer than 64)
    // are at `end`: writes the padding after them and returns the bytes now to
    // add as whole blocks (64 or 128). `end` must have kEndRoom bytes.
    static std::size_t padEnd(unsigned char* end, std::size_t tail, std::uint64_t total);

    // The digest of the lane's stream, once its padded end was added.
    std::array<unsigned char, 32> digest(std::size_t lane) const;
    std::string digestHex(std::size_t lane) const;

private:
    using Kernel = void (*)(std::uint32_t*, const unsigned char* const*, std::size_t, std::uint32_t);
    Sha256Lanes(std::size_t lanes, Kernel kernel) : lanes_(lanes), kernel_(kernel) {}

    std::size_t lanes_;
    Kernel kernel_;
    alignas(64) std::uint32_t state_[8 * kMaxLanes] = {};
};
