/*
 * Runs decodeZstdFrame over frames whose outcome is known and checks both how the decode ended
 * and, on success, the bytes it wrote. A table drives one parameterized body: each row builds a
 * frame, names the prefix and the output size to decode with, and gives the end expected. Separate
 * tests cover a frame that does not state its size and a decode stopped by its callback. Outside
 * Windows, a last test feeds in frames written by the installed zstd program.
 */
#include "update/delta/zstd_decode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "support/zstd_frames.h"

namespace {

using zstd_frames::changed;
using zstd_frames::randomBytes;

// The span borrows the string's bytes, so the string must outlive the decode; the tests keep each
// frame in a named variable for that reason.
std::span<const unsigned char> bytesOf(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

struct DecodeCase {
    const char* name;
    // A function rather than a string, so that the frame is built when its test runs and not while
    // the table is initialized.
    std::function<std::string()> frame;
    std::string prefix;
    std::size_t outSize;
    DecodeEnd end;
    std::string expected;  // for Done
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

// The order of these globals matters: within one source file they are initialized top to bottom,
// kTarget reads kBase, and the table below copies both.
const std::string kBase = randomBytes(100000, 1);
const std::string kTarget = changed(kBase, 2);

const DecodeCase kCases[] = {
    {"WholeFile", [] { return zstd_frames::compressed(kTarget); }, "", kTarget.size(), DecodeEnd::Done, kTarget},
    {"PatchWithItsBase", [] { return zstd_frames::patch(kBase, kTarget); }, kBase, kTarget.size(), DecodeEnd::Done,
     kTarget},
    {"EmptyFile", [] { return zstd_frames::compressed(""); }, "", 0, DecodeEnd::Done, ""},
    {"PatchAgainstAnotherBase", [] { return zstd_frames::patch(kBase, kTarget); }, changed(kBase, 9), kTarget.size(),
     DecodeEnd::Damaged, ""},
    {"PatchWithoutABase", [] { return zstd_frames::patch(kBase, kTarget); }, "", kTarget.size(), DecodeEnd::Damaged,
     ""},
    {"CutShort",
     [] {
         // The base is the right one here, so the missing last 7 bytes alone must lead to Damaged.
         const std::string frame = zstd_frames::patch(kBase, kTarget);
         return frame.substr(0, frame.size() - 7);
     },
     kBase, kTarget.size(), DecodeEnd::Damaged, ""},
    {"OneBitFlipped",
     [] {
         std::string frame = zstd_frames::compressed(kTarget);
         // Inverts bit 4 of the middle byte; the frame keeps its length, so only its content can
         // give the damage away.
         frame[frame.size() / 2] ^= 0x10;
         return frame;
     },
     "", kTarget.size(), DecodeEnd::Damaged, ""},
    {"BytesAfterTheFrame", [] { return zstd_frames::compressed(kTarget) + "tail"; }, "", kTarget.size(),
     DecodeEnd::Damaged, ""},
    {"NotAFrame", [] { return std::string("PK\3\4 not zstd at all"); }, "", 10, DecodeEnd::Damaged, ""},
    {"NoBytes", [] { return std::string(); }, "", 10, DecodeEnd::Damaged, ""},
    {"OutputLargerThanTheFrame", [] { return zstd_frames::compressed(kTarget); }, "", kTarget.size() + 1,
     DecodeEnd::WrongSize, ""},
    {"OutputSmallerThanTheFrame", [] { return zstd_frames::compressed(kTarget); }, "", kTarget.size() - 1,
     DecodeEnd::WrongSize, ""},
};

class ZstdDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ZstdDecode, FillsTheOutputExactlyOrSaysWhy) {
    const DecodeCase& c = GetParam();
    const std::string frame = c.frame();
    std::string out(c.outSize, '\0');
    const DecodeResult result =
        decodeZstdFrame(bytesOf(frame), bytesOf(c.prefix), {reinterpret_cast<unsigned char*>(out.data()), out.size()});
    EXPECT_EQ(result.end, c.end) << result.detail;
    if (c.end == DecodeEnd::Done) {
        // Compared inside EXPECT_TRUE so that a mismatch does not print both binary strings in
        // full.
        EXPECT_TRUE(out == c.expected);
    } else {
        EXPECT_FALSE(result.detail.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, ZstdDecode, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

// A frame without the size in its header is decoded until it ends, and a
// frame holding more than the output is refused when the output is full.
TEST(ZstdDecodeStreamed, FrameWithoutItsSizeInTheHeader) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    // ZSTD_compressBound gives the worst-case size, so the single ZSTD_compress2 call cannot run
    // out of room.
    std::string frame(ZSTD_compressBound(kTarget.size()), '\0');
    const size_t size = ZSTD_compress2(context, frame.data(), frame.size(), kTarget.data(), kTarget.size());
    // Freed before the ASSERT, which would leave the test at once on failure.
    ZSTD_freeCCtx(context);
    ASSERT_FALSE(ZSTD_isError(size));
    frame.resize(size);
    // The exact size must succeed. One byte less fills the output with a byte still to come, one
    // byte more leaves a byte unfilled when the frame ends, and both must give WrongSize.
    for (const std::size_t outSize : {kTarget.size(), kTarget.size() - 1, kTarget.size() + 1}) {
        std::string out(outSize, '\0');
        const DecodeResult result =
            decodeZstdFrame(bytesOf(frame), {}, {reinterpret_cast<unsigned char*>(out.data()), out.size()});
        EXPECT_EQ(result.end, outSize == kTarget.size() ? DecodeEnd::Done : DecodeEnd::WrongSize)
            << outSize << " " << result.detail;
    }
}

TEST(ZstdDecodeStreamed, StopsBetweenPiecesOfInput) {
    const std::string frame = zstd_frames::compressed(randomBytes(12u << 20, 5));
    std::string out(12u << 20, '\0');
    int asked = 0;
    // The callback answers false, then true. A count of exactly 2 shows that decoding went on
    // after the first answer and that nothing was asked after the stop.
    const DecodeResult result = decodeZstdFrame(
        bytesOf(frame), {}, {reinterpret_cast<unsigned char*>(out.data()), out.size()}, [&] { return ++asked == 2; });
    EXPECT_EQ(result.end, DecodeEnd::Stopped);
    EXPECT_EQ(asked, 2);
}

}  // namespace

#ifndef _WIN32
namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A patch made by the zstd program as a publisher makes one (`--patch-from`
// with the long window), and its whole-file frame, decode here.
TEST(ZstdDecodeProgram, PatchesAndFramesOfTheZstdProgram) {
    if (std::system("zstd --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no zstd program here";
    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::string folder = ::testing::TempDir() + "zstd_program_" + std::to_string(::getpid());
    std::filesystem::create_directories(folder);
    const std::string base = randomBytes(3 << 20, 31);
    const std::string target = changed(base, 32);
    // Each temporary stream is closed at the end of its statement, so the bytes are on file before
    // zstd reads them.
    std::ofstream(folder + "/base", std::ios::binary) << base;
    std::ofstream(folder + "/target", std::ios::binary) << target;
    const std::string zstd = "zstd -q -f -19 --long=31 ";
    ASSERT_EQ(
        std::system((zstd + "--patch-from=" + folder + "/base " + folder + "/target -o " + folder + "/patch").c_str()),
        0);
    ASSERT_EQ(std::system((zstd + folder + "/target -o " + folder + "/whole").c_str()), 0);
    const std::string patch = readAll(folder + "/patch");
    const std::string whole = readAll(folder + "/whole");
    std::filesystem::remove_all(folder);
    // The base is 3,145,728 bytes, so this limit is about 1.6% of it: a patch this small shows
    // that the program drew on the base.
    EXPECT_LT(patch.size(), 50000u);
    for (const auto& [frame, prefix] : {std::pair{patch, base}, std::pair{whole, std::string()}}) {
        std::string out(target.size(), '\0');
        const DecodeResult result = decodeZstdFrame(bytesOf(frame), bytesOf(prefix),
                                                    {reinterpret_cast<unsigned char*>(out.data()), out.size()});
        EXPECT_EQ(result.end, DecodeEnd::Done) << result.detail;
        EXPECT_TRUE(out == target);
    }
}

}  // namespace
#endif
