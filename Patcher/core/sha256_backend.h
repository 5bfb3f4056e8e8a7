#pragma once
// What a platform backend gives Sha256Hasher: an algorithm opened once per
// hasher and the running hashes made from it. The portable part does the
// bookkeeping, the file reading and the digest text.

#include <array>
#include <cstddef>
#include <memory>

namespace Sha256Backend {

constexpr std::size_t kDigestSize = 32;
using Digest = std::array<unsigned char, kDigestSize>;

struct Algorithm;  // defined by the backend
struct Context;    // one running hash, defined by the backend

struct AlgorithmDeleter {
    void operator()(Algorithm* algorithm) const noexcept;
};
struct ContextDeleter {
    void operator()(Context* context) const noexcept;
};
using AlgorithmPtr = std::unique_ptr<Algorithm, AlgorithmDeleter>;
using ContextPtr = std::unique_ptr<Context, ContextDeleter>;

// Throws std::runtime_error("BCryptOpenAlgorithmProvider failed") when the
// platform has no SHA-256.
AlgorithmPtr openAlgorithm();
// The calls below throw std::runtime_error if the platform reports a failure.
ContextPtr createContext(Algorithm& algorithm);
void update(Context& context, const void* data, std::size_t size);
Digest finish(Context& context);

}  // namespace Sha256Backend
