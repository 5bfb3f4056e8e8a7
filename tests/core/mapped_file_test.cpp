/*
 * Checks a file mapping both ways: opening an existing file to read it, and creating one of a
 * given size that is filled through memory. The files lie in the scratch folder dir_ of the base
 * class, and file() puts one there and returns its path. Written results are read back through an
 * ordinary stream, after the mapping has ended by leaving its scope or by close().
 */
#include "core/mapped_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_folder_test_base.h"

namespace fs = std::filesystem;

namespace {

class MappedFileTest : public ScratchFolderTest {
protected:
    MappedFileTest() : ScratchFolderTest("mapped_file") {}
    // Binary mode keeps Windows from translating line ends, so the comparison sees the bytes as
    // stored. A file that cannot be opened gives an empty string.
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(MappedFileTest, ReadsAFileAndAnEmptyOne) {
    const std::string bytes(100000, 'r');
    MappedFile mapped;
    ASSERT_TRUE(mapped.openToRead(file("a.bin", bytes)));
    ASSERT_EQ(mapped.size(), bytes.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mapped.data()), bytes.size()), bytes);
    EXPECT_EQ(mapped.writableData(), nullptr);
    // The same object is opened again with no close() between. An empty file opens with success
    // although data() is null, so success must be judged by the return value.
    ASSERT_TRUE(mapped.openToRead(file("empty.bin", "")));
    EXPECT_EQ(mapped.size(), 0u);
    EXPECT_EQ(mapped.data(), nullptr);
}

TEST_F(MappedFileTest, AMissingFileOrAFolderIsRefused) {
    MappedFile mapped;
    EXPECT_FALSE(mapped.openToRead(dir_ / "missing.bin"));
    EXPECT_EQ(mapped.failure(), MappedFile::Failure::Missing);
    fs::create_directories(dir_ / "folder");
    EXPECT_FALSE(mapped.openToRead(dir_ / "folder"));
    EXPECT_EQ(mapped.failure(), MappedFile::Failure::Other);
}

// The new file has its size at once; what is written through the mapping is
// in it once the mapping ends; whatever was at the name is replaced.
TEST_F(MappedFileTest, CreatesAFileOfItsSizeOverWhatWasThere) {
    const fs::path path = file("new.bin", "an older, longer file that is replaced");
    {
        MappedFile mapped;
        ASSERT_TRUE(mapped.createToWrite(path, 5));
        EXPECT_EQ(fs::file_size(path), 5u);
        std::copy_n("hello", 5, mapped.writableData());
    }
    EXPECT_EQ(read(path), "hello");
    MappedFile empty;
    ASSERT_TRUE(empty.createToWrite(dir_ / "empty.bin", 0));
    empty.close();
    EXPECT_EQ(fs::file_size(dir_ / "empty.bin"), 0u);
}

#ifndef _WIN32
TEST_F(MappedFileTest, ALinkAtTheNameIsReplacedNotFollowed) {
    const fs::path target = file("target.bin", "kept");
    fs::create_symlink(target, dir_ / "link.bin");
    {
        MappedFile mapped;
        ASSERT_TRUE(mapped.createToWrite(dir_ / "link.bin", 3));
        std::copy_n("new", 3, mapped.writableData());
    }
    EXPECT_EQ(read(target), "kept");
    EXPECT_FALSE(fs::is_symlink(dir_ / "link.bin"));
    EXPECT_EQ(read(dir_ / "link.bin"), "new");
}
#endif

}  // namespace
