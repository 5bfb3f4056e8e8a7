/*
 * Checks SHA-256 computed on several streams side by side against the one-stream hasher, for 3, 8
 * and 16 lanes. Streams are cut into pieces of whole blocks, and the feeding side writes the
 * padding behind the last bytes, so the lanes are given nothing but whole blocks. The driver loop
 * passes one pointer per lane, null for a lane that sits out, and moves the lanes taking part on
 * by one shared block count. A lane is restarted before its stream, and its digest is read once
 * the padded piece has gone in. Random choices come from fixed seeds, so a failure repeats.
 */
#include "core/lane_file_hasher.h"
#include "core/sha256.h"
#include "core/sha256_lanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// The reference digest: the whole input in one hashData call on a new hasher, so nothing carries
// over between streams.
std::string oneStreamDigest(const std::string& bytes) {
    Sha256Hasher hasher;
    auto hash = hasher.beginHash();
    hasher.hashData(hash, bytes.data(), bytes.size());
    return hasher.finishHex(hash);
}

std::string randomBytes(std::mt19937& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    return bytes;
}

// One stream on its way through a lane, fed in pieces of whole blocks as a
// file reader would: the last piece carries the padded end.
struct LaneFeed {
    std::string bytes;
    // Counts stream bytes copied into pieces; padding is not included.
    std::size_t sent = 0;
    std::vector<unsigned char> piece;  // the blocks of the current piece
    std::size_t pieceSent = 0;
    // Set when the padded piece is built, not when it is hashed: the digest is due once that piece
    // is used up too.
    bool ended = false;

    // Takes the next piece of at most `blocks` blocks; false when the stream
    // has been fed whole.
    bool nextPiece(std::size_t blocks) {
        if (ended) return false;
        const std::size_t left = bytes.size() - sent;
        const std::size_t whole = std::min(left / Sha256Lanes::kBlockSize, blocks) * Sha256Lanes::kBlockSize;
        // The last piece needs all remaining whole blocks and one block of the budget to spare for
        // the padded end. With 70 bytes left and `blocks` 1, this call gives 64 bytes and the next
        // one the 6-byte tail; with `blocks` 3, one call gives both. A tail of 56 bytes or more
        // pads to two blocks, so the last piece can be one block longer than `blocks`.
        const bool last = whole == (left / Sha256Lanes::kBlockSize) * Sha256Lanes::kBlockSize &&
                          whole / Sha256Lanes::kBlockSize < blocks;
        piece.assign(whole + (last ? left - whole + Sha256Lanes::kEndRoom : 0), 0);
        // The tail must be in place before padEnd, which writes its padding behind it.
        std::memcpy(piece.data(), bytes.data() + sent, last ? left : whole);
        std::size_t length = whole;
        if (last) {
            // padEnd needs the length of the whole stream, not of the tail, because SHA-256 ends
            // with the message's length in bits.
            length += Sha256Lanes::padEnd(piece.data() + whole, left - whole, bytes.size());
            ended = true;
        }
        // Cuts off the unused room, so the piece is whole blocks again and blocksLeft divides
        // evenly.
        piece.resize(length);
        sent += last ? left : whole;
        pieceSent = 0;
        return true;
    }
    std::size_t blocksLeft() const { return (piece.size() - pieceSent) / Sha256Lanes::kBlockSize; }
};

// Runs `streams` through the lanes, each lane taking the next stream when its
// own has ended, pieces of random size, lanes left idle at random; returns each
// stream's digest.
std::vector<std::string> digestsThroughLanes(Sha256Lanes& lanes, const std::vector<std::string>& streams,
                                             std::mt19937& random, std::size_t maxPieceBlocks) {
    std::vector<std::string> digests(streams.size());
    std::vector<LaneFeed> feeds(lanes.lanes());
    // The index of the stream in each lane, -1 for a free lane. Digests are stored by this index,
    // since streams finish out of order.
    std::vector<std::ptrdiff_t> streamOf(lanes.lanes(), -1);
    std::size_t nextStream = 0;
    for (;;) {
        std::vector<const unsigned char*> data(lanes.lanes(), nullptr);
        std::size_t common = SIZE_MAX;
        for (std::size_t lane = 0; lane < lanes.lanes(); ++lane) {
            LaneFeed& feed = feeds[lane];
            if (streamOf[lane] >= 0 && feed.blocksLeft() == 0) {
                const std::size_t pieceBlocks = 1 + random() % maxPieceBlocks;
                // No piece left means the padded end has been hashed, so the digest can be read.
                // The lane is then free and may take a new stream further down in the same pass.
                if (!feed.nextPiece(pieceBlocks)) {
                    digests[static_cast<std::size_t>(streamOf[lane])] = lanes.digestHex(lane);
                    streamOf[lane] = -1;
                }
            }
            if (streamOf[lane] < 0 && nextStream < streams.size()) {
                streamOf[lane] = static_cast<std::ptrdiff_t>(nextStream);
                feed = LaneFeed{};
                feed.bytes = streams[nextStream++];
                lanes.restart(lane);
                // The result can be ignored: a new feed has a piece to give even for an empty
                // stream, namely one block of padding.
                feed.nextPiece(1 + random() % maxPieceBlocks);
            }
            // A busy lane sits out a call now and then: its state must wait.
            if (streamOf[lane] >= 0 && feed.blocksLeft() > 0 && random() % 5 != 0) {
                data[lane] = feed.piece.data() + feed.pieceSent;
                // The one count must suit each lane taking part, so the shortest decides: with 5,
                // 2 and 9 blocks left, all three move on by 2.
                common = std::min(common, feed.blocksLeft());
            }
        }
        const bool anyBusy = std::any_of(streamOf.begin(), streamOf.end(), [](std::ptrdiff_t s) { return s >= 0; });
        if (!anyBusy) break;
        // Streams remain, but each busy lane happened to sit out. There is no block count to pass,
        // so the lanes are drawn again.
        if (common == SIZE_MAX) continue;
        lanes.addBlocks(data.data(), common);
        for (std::size_t lane = 0; lane < lanes.lanes(); ++lane)
            if (data[lane]) feeds[lane].pieceSent += common * Sha256Lanes::kBlockSize;
    }
    return digests;
}

class Sha256LanesTest : public testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        lanes_ = Sha256Lanes::withLanes(GetParam());
        if (!lanes_) GTEST_SKIP() << "this processor has no kernel of " << GetParam() << " lanes";
    }
    // Empty when the processor lacks the kernel; the file hasher test moves it out.
    std::unique_ptr<Sha256Lanes> lanes_;
};

TEST_P(Sha256LanesTest, PublishedExamplesInEveryLane) {
    const std::string abc = "abc";
    const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    std::mt19937 random(1);
    std::vector<std::string> streams;
    // As many streams as lanes, handed out in order on the first pass, so stream i runs in lane i.
    // Neighbouring lanes get messages of different padded lengths: one block for "" and "abc", two
    // for the 56-byte text.
    for (std::size_t i = 0; i < lanes_->lanes(); ++i) streams.push_back(i % 3 == 0 ? "" : i % 3 == 1 ? abc : twoBlocks);
    const auto digests = digestsThroughLanes(*lanes_, streams, random, 4);
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const char* expected = i % 3 == 0   ? "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
                               : i % 3 == 1 ? "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"
                                            : "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
        EXPECT_EQ(digests[i], expected) << "lane " << i;
    }
}

// Every length around the block and padding edges, and long streams, mixed so
// that lanes end and start again at different calls.
TEST_P(Sha256LanesTest, StreamsOfEveryEdgeLengthMatchTheOneStreamHash) {
    std::mt19937 random(static_cast<std::mt19937::result_type>(GetParam()));
    std::vector<std::string> streams;
    for (std::size_t size = 0; size <= 3 * Sha256Lanes::kBlockSize + 1; ++size)
        streams.push_back(randomBytes(random, size));
    // 65536 + 55 leaves a tail of 55 bytes, the longest that pads within one block; 1 << 20 ends
    // on a block edge, so its padding is a block of its own.
    for (const std::size_t size : {1000u, 4096u, 65536u + 55u, 300000u, 1u << 20})
        streams.push_back(randomBytes(random, size));
    // Shuffled so that short and long streams meet in neighbouring lanes instead of running in
    // order of size.
    std::shuffle(streams.begin(), streams.end(), random);
    for (const std::size_t maxPiece : {1u, 3u, 64u}) {
        const auto digests = digestsThroughLanes(*lanes_, streams, random, maxPiece);
        for (std::size_t i = 0; i < streams.size(); ++i)
            ASSERT_EQ(digests[i], oneStreamDigest(streams[i])) << "stream of " << streams[i].size() << " bytes";
    }
}

// Files around the read piece's size (512 KiB shared by the lanes, in whole
// pages: three lanes do not divide it), more files than lanes, and a file that
// is not there.
TEST_P(Sha256LanesTest, TheFileHasherGivesTheDigestsOfHashFile) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("lane_file_hasher_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::mt19937 random(7);
    std::vector<fs::path> paths;
    // The piece in bytes for each lane: 172032 for 3 lanes (174762 rounded down to whole pages),
    // 65536 for 8 and 32768 for 16. It is worked out here because lanes_ is moved away below.
    const std::size_t piece = 512 * 1024 / lanes_->lanes() / 4096 * 4096;
    for (const std::size_t size : {std::size_t{0}, std::size_t{70}, piece - 1, piece, piece + 1, 2 * piece,
                                   3 * piece + 56, std::size_t{1} << 20}) {
        // Eight sizes with five copies make 40 files, more than the 16 lanes of the widest kernel.
        // Each copy has its own random bytes, so digests swapped between files of one size would
        // show.
        for (int copy = 0; copy < 5; ++copy) {
            paths.push_back(dir / ("f" + std::to_string(size) + "_" + std::to_string(copy)));
            const std::string bytes = randomBytes(random, size);
            std::ofstream(paths.back(), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
        }
    }
    paths.push_back(dir / "not-there");

    LaneFileHasher hasher(std::move(lanes_));
    std::size_t next = 0;
    std::map<std::uint32_t, std::uint64_t> readOf;
    std::map<std::uint32_t, std::pair<std::string, std::uint64_t>> digestOf;
    hasher.hashAll(
        [&](LaneFileHasher::Job& job) {
            if (next == paths.size()) return false;
            job.path = paths[next];
            // The tag is the index in `paths`; it ties the reports, which may come in any order,
            // back to their file.
            job.tag = static_cast<std::uint32_t>(next++);
            return true;
        },
        [&](const LaneFileHasher::Job& job, std::uint64_t bytes) { readOf[job.tag] += bytes; },
        [&](const LaneFileHasher::Job& job, const std::string& digest, std::uint64_t bytes) {
            EXPECT_FALSE(digestOf.count(job.tag)) << "digest given twice";
            digestOf[job.tag] = {digest, bytes};
        });
    Sha256Hasher oneAtATime;
    // Checked before the loop, because operator[] on the maps would quietly add an empty entry for
    // a file without a digest.
    ASSERT_EQ(digestOf.size(), paths.size());
    for (std::uint32_t i = 0; i < paths.size(); ++i) {
        // The missing file counts as 0 bytes and is expected to give the same digest as hashFile.
        const std::uint64_t size = fs::is_regular_file(paths[i]) ? fs::file_size(paths[i]) : 0;
        EXPECT_EQ(digestOf[i].first, oneAtATime.hashFile(paths[i])) << paths[i];
        EXPECT_EQ(digestOf[i].second, size) << paths[i];
        EXPECT_EQ(readOf[i], size) << paths[i];
    }
    fs::remove_all(dir);
}

// The 0x80 byte and the 8-byte length need 9 bytes: 55 + 9 fills one block of 64, while 56 + 9
// runs into a second.
TEST(Sha256LanesPadding, TheEndTakesOneBlockBelow56BytesAndTwoFrom56) {
    unsigned char end[Sha256Lanes::kEndRoom];
    for (const auto& [tail, length] : {std::pair<std::size_t, std::size_t>{0, 64}, {55, 64}, {56, 128}, {63, 128}}) {
        // Filled with a value other than zero, so that bytes padEnd leaves unwritten do not pass
        // for padding.
        std::memset(end, 0xAA, sizeof end);
        EXPECT_EQ(Sha256Lanes::padEnd(end, tail, 1000 + tail), length) << tail;
        EXPECT_EQ(end[tail], 0x80) << tail;
        // For tail 0 this is 8000, 0x1F40, so the block ends in 1F 40. The largest value here,
        // 8504, also fits in the two bytes checked.
        const std::uint64_t bits = (1000 + tail) * 8;
        EXPECT_EQ(end[length - 1], static_cast<unsigned char>(bits & 0xFF)) << tail;
        EXPECT_EQ(end[length - 2], static_cast<unsigned char>(bits >> 8)) << tail;
    }
}

TEST(Sha256LanesChoice, TheShaInstructionsAreChosenFirstThenTheWidestKernel) {
    const auto chosen = Sha256Lanes::forThisCpu();
    // Both conditions count: with the SHA instructions but no kernel of three lanes, the choice
    // falls through to 16 and then 8.
    if (Sha256Lanes::cpuHasShaInstructions() && Sha256Lanes::withLanes(3)) {
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->lanes(), 3u);
    } else if (Sha256Lanes::withLanes(16)) {
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->lanes(), 16u);
    } else if (Sha256Lanes::withLanes(8)) {
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->lanes(), 8u);
    } else {
        EXPECT_FALSE(chosen);
    }
    EXPECT_FALSE(Sha256Lanes::withLanes(4));
}

INSTANTIATE_TEST_SUITE_P(Kernels, Sha256LanesTest, testing::Values(std::size_t{3}, std::size_t{8}, std::size_t{16}),
                         [](const testing::TestParamInfo<std::size_t>& row) {
                             return std::to_string(row.param) + "_lanes";
                         });

}  // namespace
