#include "core/sha256.h"

#include "core/sha256_backend.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr std::size_t kFileBlockSize = 1024 * 1024;

constexpr std::size_t kPageSize = 4096;

// The read buffer of one file, started on a page boundary: a buffer that begins
// a few bytes into a page makes the kernel's copy out of the page cache stall
// on 4 KiB address aliasing (a third of the speed lost). It is over-allocated
// and aligned by hand rather than with an aligned new, whose larger request the
// allocator would map and unmap afresh for every file.
class FileBlock {
public:
    FileBlock() : storage_(std::make_unique_for_overwrite<char[]>(kFileBlockSize + kPageSize)) {
        void* start = storage_.get();
        std::size_t space = kFileBlockSize + kPageSize;
        bytes_ = static_cast<char*>(std::align(kPageSize, kFileBlockSize, start, space));
    }
    char* bytes() const { return bytes_; }

private:
    std::unique_ptr<char[]> storage_;
    char* bytes_;
};

}  // namespace

std::string sha256DigestText(const std::array<unsigned char, 32>& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const unsigned char byte : digest) {
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 0xF]);
    }
    return text;
}

struct Sha256Hasher::RunningHash {
    Sha256Backend::ContextPtr context;
};

// Each running hash owns its own state, so hashes may be finished in any order;
// the ones never finished are released with the hasher.
struct Sha256Hasher::Provider {
    Sha256Backend::AlgorithmPtr algorithm;
    std::vector<std::unique_ptr<RunningHash>> running;
};

Sha256Hasher::Sha256Hasher() : provider_(new Provider{Sha256Backend::openAlgorithm(), {}}) {}

Sha256Hasher::~Sha256Hasher() = default;

Sha256Hasher::HashHandle Sha256Hasher::beginHash() {
    auto hash = std::make_unique<RunningHash>(RunningHash{Sha256Backend::createContext(*provider_->algorithm)});
    provider_->running.push_back(std::move(hash));
    return provider_->running.back().get();
}

void Sha256Hasher::hashData(HashHandle hash, const void* data, std::size_t size) {
    if (size == 0) return;
    Sha256Backend::update(*hash->context, data, size);
}

std::string Sha256Hasher::finishHex(HashHandle hash) {
    auto& running = provider_->running;
    const auto found = std::find_if(running.begin(), running.end(),
                                    [hash](const std::unique_ptr<RunningHash>& h) { return h.get() == hash; });
    if (found == running.end()) throw std::invalid_argument("not a running hash of this hasher");
    const std::unique_ptr<RunningHash> owned = std::move(*found);
    running.erase(found);
    return sha256DigestText(Sha256Backend::finish(*owned->context));
}

// A file that cannot be opened reads no bytes and gives the digest of empty
// input; a read error in the middle ends the hash with the bytes read so far.
std::string Sha256Hasher::hashFile(const std::filesystem::path& path) {
    const Sha256Backend::ContextPtr context = Sha256Backend::createContext(*provider_->algorithm);
    std::ifstream file(path, std::ios::binary);
    const FileBlock block;  // only bytes just read are hashed, so it is never cleared
    while (file) {
        file.read(block.bytes(), static_cast<std::streamsize>(kFileBlockSize));
        const std::streamsize count = file.gcount();
        if (count > 0) Sha256Backend::update(*context, block.bytes(), static_cast<std::size_t>(count));
    }
    return sha256DigestText(Sha256Backend::finish(*context));
}
