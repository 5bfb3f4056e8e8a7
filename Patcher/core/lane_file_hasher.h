#pragma once
// Hashes many files on one thread, one file per lane of a Sha256Lanes, each
// read piece by piece into its lane's own buffer. Digests are those of
// Sha256Hasher::hashFile: a file that cannot be opened hashes as empty, a read
// error ends a file's bytes where it happened.

#include "core/sha256_lanes.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class LaneFileHasher {
public:
    struct Job {
        std::filesystem::path path;
        std::uint32_t tag = 0;  // the caller's own
    };
    // Fills in the next file to hash; false when there is none left.
    using NextJob = std::function<bool(Job&)>;
    // Told of every piece read from a job's file.
    using OnRead = std::function<void(const Job&, std::uint64_t bytes)>;
    // Given each job's digest text and the bytes its file gave.
    using OnDigest = std::function<void(const Job&, const std::string& digest, std::uint64_t bytes)>;

    explicit LaneFileHasher(std::unique_ptr<Sha256Lanes> lanes);
    ~LaneFileHasher();
    LaneFileHasher(const LaneFileHasher&) = delete;
    LaneFileHasher& operator=(const LaneFileHasher&) = delete;

    // Takes jobs until `next` has none and every lane has finished its file.
    void hashAll(const NextJob& next, const OnRead& onRead, const OnDigest& onDigest);

private:
    struct Lane;
    bool startLane(Lane& lane, std::size_t index, const NextJob& next, const OnRead& onRead);
    void readPiece(Lane& lane, const OnRead& onRead);

    std::unique_ptr<Sha256Lanes> lanes_;
    std::unique_ptr<unsigned char[]> arena_;  // every lane's buffer, each on a page of its own
    std::unique_ptr<Lane[]> lane_;
};
