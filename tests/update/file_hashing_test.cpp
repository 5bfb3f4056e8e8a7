// hashFiles on several workers, either way: every file handed out comes back
// once, with hashFile's digest and every byte it read.
#include "update/file_hashing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/sha256.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace fs = std::filesystem;

namespace {

struct Hashed {
    std::string digest;
    std::uint64_t digestBytes = 0;  // as onDigest tells them
    std::uint64_t readBytes = 0;    // the sum of the pieces onRead was told of
    int digests = 0;
};

class FileHashingTest : public testing::TestWithParam<FileHashing> {
protected:
    // Files on both sides of the 1 MiB block and of the 64-byte SHA-256 block,
    // one that cannot be opened and one that is a folder.
    void SetUp() override {
        for (const std::uint64_t size : {0ull, 1ull, 63ull, 64ull, 65ull, 1ull << 20, (1ull << 20) + 1, 3'000'001ull})
            add("f" + std::to_string(size), generatedBytes(size));
        paths_.push_back(dir_ / "missing.bin");
        paths_.push_back(dir_.path());
    }

    void add(const std::string& name, const std::string& bytes) {
        writeFile(dir_ / name, bytes);
        paths_.push_back(dir_ / name);
    }

    // Hashes every path on `workers` workers and returns what each was told.
    std::map<std::uint32_t, Hashed> hashAll(int workers, bool* complete = nullptr) {
        std::atomic<std::uint32_t> next{0};
        std::mutex lock;
        std::map<std::uint32_t, Hashed> out;
        const bool done = hashFiles(
            workers, GetParam(),
            [&](LaneFileHasher::Job& job) {
                const std::uint32_t index = next.fetch_add(1);
                if (index >= paths_.size()) return false;
                job.path = paths_[index];
                job.tag = index;
                return true;
            },
            [&](const LaneFileHasher::Job& job, std::uint64_t bytes) {
                std::lock_guard<std::mutex> guard(lock);
                out[job.tag].readBytes += bytes;
            },
            [&](const LaneFileHasher::Job& job, const std::string& digest, std::uint64_t bytes) {
                std::lock_guard<std::mutex> guard(lock);
                Hashed& hashed = out[job.tag];
                hashed.digest = digest;
                hashed.digestBytes = bytes;
                ++hashed.digests;
            });
        if (complete) *complete = done;
        return out;
    }

    TempDir dir_;
    std::vector<fs::path> paths_;
};

TEST_P(FileHashingTest, EveryFileComesBackOnceWithItsDigestAndItsBytes) {
    for (const int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        bool complete = false;
        const std::map<std::uint32_t, Hashed> hashed = hashAll(workers, &complete);
        EXPECT_TRUE(complete);
        ASSERT_EQ(hashed.size(), paths_.size());
        Sha256Hasher reference;
        for (std::uint32_t i = 0; i < paths_.size(); ++i) {
            SCOPED_TRACE(paths_[i].filename().string());
            const Hashed& h = hashed.at(i);
            EXPECT_EQ(h.digests, 1);
            EXPECT_EQ(h.digest, reference.hashFile(paths_[i]));
            std::error_code ec;
            const std::uint64_t size = fs::is_regular_file(paths_[i], ec) ? fs::file_size(paths_[i]) : 0;
            EXPECT_EQ(h.digestBytes, size);
            EXPECT_EQ(h.readBytes, size);
        }
    }
}

TEST_P(FileHashingTest, NoWorkersHashNothing) {
    bool complete = false;
    EXPECT_TRUE(hashAll(0, &complete).empty());
    EXPECT_TRUE(complete);
}

// A callback that throws ends its worker's hashing; the call says so instead
// of throwing on the caller's thread.
TEST_P(FileHashingTest, AThrowingCallbackEndsTheHashingAsAFailure) {
    bool asked = false;
    const bool complete = hashFiles(
        1, GetParam(),
        [&](LaneFileHasher::Job& job) {
            if (asked) return false;
            asked = true;
            job.path = paths_[1];
            return true;
        },
        {}, [](const LaneFileHasher::Job&, const std::string&, std::uint64_t) { throw std::runtime_error("full"); });
    EXPECT_FALSE(complete);
}

INSTANTIATE_TEST_SUITE_P(Ways, FileHashingTest,
                         testing::Values(FileHashing::VectorLanesWherePossible, FileHashing::OneFileAtATime),
                         [](const testing::TestParamInfo<FileHashing>& row) {
                             return row.param == FileHashing::OneFileAtATime ? "OneFileAtATime" : "Lanes";
                         });

}  // namespace
