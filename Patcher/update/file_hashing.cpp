#include "update/file_hashing.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "core/file_reader.h"
#include "core/sha256.h"
#include "core/sha256_lanes.h"
#include "update/steps/parallel_runner.h"

namespace {

constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::size_t kPageSize = 4096;

// One worker's files, one after the other, read block by block. The block
// starts on a page boundary, as Sha256Hasher::hashFile's does: a few bytes
// into a page, the copy out of the page cache is much slower.
void hashOneAtATime(const LaneFileHasher::NextJob& next, const LaneFileHasher::OnRead& onRead,
                    const LaneFileHasher::OnDigest& onDigest) {
    Sha256Hasher hasher;
    const auto storage = std::make_unique_for_overwrite<char[]>(kBlockSize + kPageSize);
    void* start = storage.get();
    std::size_t space = kBlockSize + kPageSize;
    char* const block = static_cast<char*>(std::align(kPageSize, kBlockSize, start, space));
    FileReader file;
    LaneFileHasher::Job job;
    while (next(job)) {
        Sha256Hasher::HashHandle hash = hasher.beginHash();
        std::uint64_t bytes = 0;
        try {
            file.open(job.path);  // a file that cannot be opened reads as empty
            while (const std::size_t count = file.read(block, kBlockSize)) {
                hasher.hashData(hash, block, count);
                bytes += count;
                if (onRead) onRead(job, count);
            }
            file.close();
        } catch (...) {
            hasher.finishHex(hash);
            throw;
        }
        onDigest(job, hasher.finishHex(hash), bytes);
    }
}

}  // namespace

bool hashFiles(int workers, FileHashing way, const LaneFileHasher::NextJob& next, const LaneFileHasher::OnRead& onRead,
               const LaneFileHasher::OnDigest& onDigest) {
    const bool lanes = way == FileHashing::VectorLanesWherePossible && Sha256Lanes::forThisCpu() != nullptr;
    const LaneFileHasher::OnRead noRead = [](const LaneFileHasher::Job&, std::uint64_t) {};
    const auto count = static_cast<std::uint32_t>(std::max(workers, 0));
    return runParallel(count, workers, [&](std::uint32_t, std::int32_t) {
        if (lanes)
            LaneFileHasher(Sha256Lanes::forThisCpu()).hashAll(next, onRead ? onRead : noRead, onDigest);
        else
            hashOneAtATime(next, onRead, onDigest);
        return true;
    });
}
