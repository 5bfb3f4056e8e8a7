// Sizes looked up folder by folder below a root.
#include "core/tree_file_sizes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class TreeFileSizesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("patcher-tree-sizes-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "Data" / "deep" / "er");
        fs::create_directories(root_ / "Other");
    }
    void TearDown() override { fs::remove_all(root_); }

    void write(const std::string& relative, std::size_t size) {
        std::ofstream(root_ / relative, std::ios::binary) << std::string(size, 'x');
    }

    fs::path root_;
};

TEST_F(TreeFileSizesTest, EachNameIsAnsweredInItsOwnFolderWhateverTheOrder) {
    write("top.bin", 1);
    write("Data/a.bin", 20);
    write("Data/deep/er/b.bin", 300);
    write("Other/a.bin", 4000);
    write("Other/empty.bin", 0);
    struct Case {
        const char* path;
        std::optional<std::uint64_t> size;
    };
    // The same names in other folders, folders left and taken up again, and
    // what is no regular file: a folder, a name below a file, a missing folder.
    const std::vector<Case> cases = {
        {"Data/a.bin", 20},          {"Other/a.bin", 4000},  {"Data/a.bin", 20},          {"top.bin", 1},
        {"Data/deep/er/b.bin", 300}, {"Other/empty.bin", 0}, {"Data/missing", {}},        {"Data/deep", {}},
        {"top.bin/x", {}},           {"Nowhere/a.bin", {}},  {"Data/deep/er/b.bin", 300}, {"Data", {}},
    };
    TreeFileSizes sizes(root_);
    for (const Case& c : cases) {
        const TreeFileSize found = sizes.sizeOf(c.path);
        EXPECT_TRUE(found.nameUsable) << c.path;
        EXPECT_EQ(found.size, c.size) << c.path;
    }
}

TEST_F(TreeFileSizesTest, AFileReplacedAfterItsFolderWasOpenedIsSeenAsItIsNow) {
    write("Data/a.bin", 5);
    TreeFileSizes sizes(root_);
    EXPECT_EQ(sizes.sizeOf("Data/a.bin").size, 5u);
    fs::remove(root_ / "Data" / "a.bin");
    EXPECT_EQ(sizes.sizeOf("Data/a.bin").size, std::nullopt);
    write("Data/a.bin", 9);
    EXPECT_EQ(sizes.sizeOf("Data/a.bin").size, 9u);
}

TEST_F(TreeFileSizesTest, AMissingRootHoldsNothing) {
    TreeFileSizes sizes(root_ / "gone");
    EXPECT_EQ(sizes.sizeOf("top.bin").size, std::nullopt);
    EXPECT_EQ(sizes.sizeOf("Data/a.bin").size, std::nullopt);
}

#ifndef _WIN32
// Links are followed, in the folders as at the end, as a status query of the
// whole name does; a dangling one is no file.
TEST_F(TreeFileSizesTest, LinksAreFollowed) {
    write("Other/target.bin", 77);
    fs::create_symlink(root_ / "Other" / "target.bin", root_ / "Data" / "link.bin");
    fs::create_directory_symlink(root_ / "Other", root_ / "Linked");
    fs::create_symlink(root_ / "Other" / "gone.bin", root_ / "Data" / "dangling.bin");
    TreeFileSizes sizes(root_);
    EXPECT_EQ(sizes.sizeOf("Data/link.bin").size, 77u);
    EXPECT_EQ(sizes.sizeOf("Linked/target.bin").size, 77u);
    EXPECT_EQ(sizes.sizeOf("Data/dangling.bin").size, std::nullopt);
}
#endif

}  // namespace
