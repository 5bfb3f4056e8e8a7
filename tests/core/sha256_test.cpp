#include "core/sha256.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <new>
#include <fstream>
#include <stdexcept>
#include <string>
#include <unistd.h>

// The blocks taken through operator new on this thread and not yet given
// back, counted while a LiveBlocks is alive. Kept out of line: inlined, the
// compiler takes free() after operator new for a mismatch.
namespace {
thread_local bool tCountingBlocks = false;
thread_local long tLiveBlocks = 0;
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    if (tCountingBlocks) ++tLiveBlocks;
    return block;
}

[[gnu::noinline]] void operator delete(void* block) noexcept {
    if (block != nullptr && tCountingBlocks) --tLiveBlocks;
    std::free(block);
}

[[gnu::noinline]] void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace {

class LiveBlocks {
public:
    LiveBlocks() {
        tLiveBlocks = 0;
        tCountingBlocks = true;
    }
    ~LiveBlocks() { tCountingBlocks = false; }
    LiveBlocks(const LiveBlocks&) = delete;
    LiveBlocks& operator=(const LiveBlocks&) = delete;
    long live() const { return tLiveBlocks; }
};

// Names each parameterised case after its table row.
struct CaseName {
    template <typename Param>
    std::string operator()(const testing::TestParamInfo<Param>& row) const {
        // The names become part of the test name, so the table may use only letters, digits and
        // underscores in them.
        return row.param.name;
    }
};

namespace fs = std::filesystem;

// Expected both for empty input and for paths that cannot be read, so the digest alone does not
// tell the two apart.
constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr std::size_t kMiB = 1024 * 1024;

// Deterministic bytes with no period near the block size.
std::string patternBytes(std::size_t size) {
    std::string bytes(size, '\0');
    // i * 131 repeats every 256 bytes in its low byte; i >> 10 changes the pattern every 1024
    // bytes. Byte 1 is 0x83 and byte 1024 is 0x01. The digests in the table belong to exactly
    // these bytes, so a change to the formula makes them wrong.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(((i * 131) ^ (i >> 10)) & 0xFF);
    return bytes;
}

struct StreamVector {
    const char* name;
    std::string input;
    const char* digest;
};

// GoogleTest finds this by argument type and prints the name instead of the raw contents of the
// row.
void PrintTo(const StreamVector& v, std::ostream* os) { *os << v.name; }

// Published FIPS 180-4 examples and, for the block-boundary inputs, the output of
// the sha256sum tool on the same bytes.
const StreamVector kVectors[] = {
    {"empty", "", kEmptyDigest},
    {"abc", "abc", kAbcDigest},
    {"two_blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"million_a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    {"exactly_1_mib", patternBytes(kMiB), "ef0019055255f86abec64c9db1254de91edd0d10dfacd2e39fb83cd454c6d5d5"},
    {"1_mib_plus_1", patternBytes(kMiB + 1), "9c84a6a5d1afdb490c79e54807430a66007ae5e765a33742b338869c0bb95a50"},
    {"3_mib_plus_7", patternBytes(3 * kMiB + 7), "3d26af43bfbccbe66e393e09f23f0507ca7fe0eb5ad5159284b25437a05d7644"},
};

class Sha256Files : public testing::TestWithParam<StreamVector> {
protected:
    void SetUp() override {
        // The process id keeps test runs at the same time apart, and the test name keeps tests of
        // one run apart.
        std::string name = "sha256_test_" + std::to_string(::getpid()) + "_" +
                           testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) {
            // Parameterised test names contain a slash, which would otherwise make a nested
            // directory.
            if (c == '/') c = '_';
        }
        dir_ = fs::temp_directory_path() / name;
        // Clears what a run that broke off may have left under the same name.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path writeFile(const std::string& name, const std::string& bytes) {
        const fs::path path = dir_ / name;
        // The stream is a temporary and closes at the end of the statement, so the bytes are
        // written out before the path is returned.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    fs::path dir_;
    Sha256Hasher hasher_;
};

TEST_P(Sha256Files, HashFileGivesTheDigestText) {
    const fs::path path = writeFile("input.bin", GetParam().input);
    EXPECT_EQ(hasher_.hashFile(path), GetParam().digest);
}

// Fed in uneven chunks that straddle the 64-byte block, with empty chunks mixed in.
TEST_P(Sha256Files, StreamedChunksGiveTheSameDigest) {
    const std::string& input = GetParam().input;
    // The sizes repeat in turn. 1 + 63 bytes fill the first block exactly, 64 passes a whole
    // block, and 65 leaves one byte over for the next chunk to complete.
    const std::size_t chunks[] = {1, 0, 63, 64, 65, 4097, 0, 100000};
    Sha256Hasher::HashHandle hash = hasher_.beginHash();
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < input.size(); ++i) {
        // The last chunk is cut to what is left: "abc" goes in as 1, 0 and 2 bytes. Empty input
        // skips the loop, so its hash is finished without any data.
        const std::size_t size = std::min(chunks[i % std::size(chunks)], input.size() - offset);
        hasher_.hashData(hash, input.data() + offset, size);
        offset += size;
    }
    EXPECT_EQ(hasher_.finishHex(hash), GetParam().digest);
}

INSTANTIATE_TEST_SUITE_P(Vectors, Sha256Files, testing::ValuesIn(kVectors), CaseName());

using Sha256Unreadable = Sha256Files;

// Whatever cannot be read hashes as empty input.
TEST_F(Sha256Unreadable, MissingPathAndDirectoryGiveTheEmptyDigest) {
    EXPECT_EQ(hasher_.hashFile(dir_ / "missing.bin"), kEmptyDigest);
    EXPECT_EQ(hasher_.hashFile(dir_ / "no_such_dir" / "file.bin"), kEmptyDigest);
    // A directory exists but has no bytes to read as a file, so it counts as unreadable as well.
    EXPECT_EQ(hasher_.hashFile(dir_), kEmptyDigest);
}

TEST_F(Sha256Unreadable, FileWithoutReadPermissionGivesTheEmptyDigest) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no read permission to take away (a read-only file stays readable)";
#endif
    const fs::path path = writeFile("locked.bin", "abc");
    fs::permissions(path, fs::perms::none);
    // The root user can open the file in spite of its permissions, and the test would then get the
    // digest of "abc".
    if (std::ifstream(path).is_open()) GTEST_SKIP() << "running with permission override (root)";
    EXPECT_EQ(hasher_.hashFile(path), kEmptyDigest);
}

using Sha256Hashing = Sha256Files;

// The alias gives these plain tests their own suite name. They share the parameterised fixture but
// have no parameter, so they must not call GetParam.
TEST_F(Sha256Hashing, OneHasherHashesManyFilesInARow) {
    const fs::path big = writeFile("big.bin", patternBytes(kMiB + 1));
    const fs::path abc = writeFile("abc.bin", "abc");
    const fs::path empty = writeFile("empty.bin", "");
    // Each round ends with a path that fails and the next starts with a big file, so state left
    // behind by either would show.
    for (int round = 0; round < 3; ++round) {
        // Index 5 is the row of 1 MiB plus one byte; a row inserted before it would shift it.
        EXPECT_EQ(hasher_.hashFile(big), kVectors[5].digest);
        EXPECT_EQ(hasher_.hashFile(abc), kAbcDigest);
        EXPECT_EQ(hasher_.hashFile(empty), kEmptyDigest);
        EXPECT_EQ(hasher_.hashFile(dir_ / "missing.bin"), kEmptyDigest);
    }
}

// Running hashes are independent and may finish in any order, also while a file
// is being hashed on the same hasher.
TEST_F(Sha256Hashing, InterleavedRunningHashesStaySeparate) {
    const fs::path abc = writeFile("abc.bin", "abc");
    Sha256Hasher::HashHandle first = hasher_.beginHash();
    Sha256Hasher::HashHandle second = hasher_.beginHash();
    Sha256Hasher::HashHandle third = hasher_.beginHash();
    // first gets "a" and "bc", second gets "ab" and "c", and third gets nothing. Both of the fed
    // hashes must end as "abc" although their pieces alternate.
    hasher_.hashData(first, "a", 1);
    hasher_.hashData(second, "ab", 2);
    hasher_.hashData(first, "bc", 2);
    EXPECT_EQ(hasher_.hashFile(abc), kAbcDigest);
    hasher_.hashData(second, "c", 1);
    EXPECT_EQ(hasher_.finishHex(first), kAbcDigest);
    // Begun after first has ended, so it must start empty even if something of the finished hash
    // is used again.
    Sha256Hasher::HashHandle fourth = hasher_.beginHash();
    EXPECT_EQ(hasher_.finishHex(second), kAbcDigest);
    EXPECT_EQ(hasher_.finishHex(fourth), kEmptyDigest);
    EXPECT_EQ(hasher_.finishHex(third), kEmptyDigest);
}

TEST_F(Sha256Hashing, FinishedHandleIsRefused) {
    Sha256Hasher::HashHandle hash = hasher_.beginHash();
    EXPECT_EQ(hasher_.finishHex(hash), kEmptyDigest);
    // The first finishHex ended the handle; using it again throws instead of returning a digest.
    EXPECT_THROW(hasher_.finishHex(hash), std::invalid_argument);
}

// Hashes left running are released with the hasher: every block it took
// through operator new is given back once it is gone.
TEST(Sha256Hasher, UnfinishedHashesAreReleasedWithTheHasher) {
    const LiveBlocks blocks;
    {
        Sha256Hasher hasher;
        const long idle = blocks.live();
        hasher.hashData(hasher.beginHash(), "abc", 3);
        hasher.beginHash();
        EXPECT_GE(blocks.live(), idle + 2);  // each running hash holds a block at least
    }
    EXPECT_EQ(blocks.live(), 0);
}

}  // namespace
