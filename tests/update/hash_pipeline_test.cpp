// Hashing on a thread of its own, behind the caller.
#include "update/download/hash_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/test_http_server.h"

namespace {

std::string digestOf(const std::string& bytes) {
    Sha256Hasher hasher;
    auto hash = hasher.beginHash();
    hasher.hashData(hash, bytes.data(), bytes.size());
    return hasher.finishHex(hash);
}

// Pieces of every size, far more than the pipeline holds at once, and empty
// ones: the digest is that of the bytes in the order fed.
TEST(HashPipeline, TheDigestIsThatOfTheBytesInTheOrderFed) {
    const std::string bytes = generatedBytes(3'000'000);
    const std::vector<std::size_t> sizes = {0, 1, 63, 64, 65, 4096, 65536, 131072, 0, 7};
    Sha256Hasher hasher;
    auto hash = hasher.beginHash();
    {
        HashPipeline pipeline(hasher, hash);
        std::size_t at = 0;
        for (std::size_t i = 0; at < bytes.size(); ++i) {
            const std::size_t size = std::min(sizes[i % sizes.size()], bytes.size() - at);
            pipeline.feed(bytes.data() + at, size);
            at += size;
        }
        pipeline.finish();
        pipeline.finish();  // a second call has nothing left to wait for
    }
    EXPECT_EQ(hasher.finishHex(hash), digestOf(bytes));
}

TEST(HashPipeline, NothingFedIsTheEmptyDigest) {
    Sha256Hasher hasher;
    auto hash = hasher.beginHash();
    HashPipeline(hasher, hash).finish();
    EXPECT_EQ(hasher.finishHex(hash), digestOf(""));
}

// One slot for every two cores, at least one; a slot given back is taken again.
TEST(HashPipelineSlot, NoMoreSlotsThanHalfTheCoresAndAtLeastOne) {
    const unsigned limit = HashPipelineSlot::limit();
    EXPECT_EQ(limit, std::max(1u, std::thread::hardware_concurrency() / 2));
    std::vector<std::unique_ptr<HashPipelineSlot>> held;
    for (unsigned i = 0; i < limit; ++i) {
        held.push_back(std::make_unique<HashPipelineSlot>());
        EXPECT_TRUE(held.back()->taken()) << i;
    }
    EXPECT_FALSE(HashPipelineSlot().taken());
    held.pop_back();
    EXPECT_TRUE(HashPipelineSlot().taken());
}

}  // namespace
