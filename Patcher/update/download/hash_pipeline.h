#pragma once
// Hashes a stream of bytes on a thread of its own, a few pieces behind the
// caller: the digest of a large file is worked out while the caller writes
// its bytes (which waits on the disk once the page cache is full), instead
// of between the writes.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "core/sha256.h"

// The right to run one more pipeline: at most one for every two cores (one on
// a machine of one or two cores), so that the hashing threads never take the
// cores the transfers' own threads need. Held for the pipeline's lifetime.
class HashPipelineSlot {
public:
    HashPipelineSlot();
    ~HashPipelineSlot();
    HashPipelineSlot(const HashPipelineSlot&) = delete;
    HashPipelineSlot& operator=(const HashPipelineSlot&) = delete;

    bool taken() const { return taken_; }
    static unsigned limit();

private:
    bool taken_ = false;
};

class HashPipeline {
public:
    // `hash` is used by the pipeline's thread alone until finish().
    HashPipeline(Sha256Hasher& hasher, Sha256Hasher::HashHandle hash);
    ~HashPipeline();
    HashPipeline(const HashPipeline&) = delete;
    HashPipeline& operator=(const HashPipeline&) = delete;

    // Copies the bytes for the thread; waits while all its pieces are in use.
    void feed(const char* data, std::size_t size);
    // Returns once every byte fed is hashed; throws what the hasher threw.
    void finish();

private:
    static constexpr std::size_t kPieces = 8;

    void work();

    Sha256Hasher& hasher_;
    Sha256Hasher::HashHandle hash_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::vector<char>> ready_;  // fed, not yet hashed, in order
    std::vector<std::vector<char>> spare_;
    std::size_t pieces_ = 0;  // made so far, at most kPieces
    bool fed_ = false;        // finish() was called
    std::exception_ptr error_;
    std::thread thread_;
};
