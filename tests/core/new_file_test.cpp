// A file created as itself, whatever lies at its name.
#include "core/new_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// Gives each test a folder of its own, named after the test, so that tests running side by side do
// not meet. It is cleared before use as well as afterwards, since an aborted run may have left
// files behind.
class NewFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("patcher-new-file-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string contentOf(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Creates `file` with openNewFile and writes `text`; false when it could not be created.
    static bool create(const fs::path& file, const std::string& text) {
        std::FILE* made = openNewFile(file);
        if (!made) return false;
        std::fwrite(text.data(), 1, text.size(), made);
        // The caller owns the stream and has to close it. Closing flushes buffered bytes, so an
        // error that appears only then also gives false.
        return std::fclose(made) == 0;
    }

    fs::path dir_;
};

TEST_F(NewFileTest, ANewNameAndAnOldFileBothEndAsTheNewBytesAlone) {
    ASSERT_TRUE(create(dir_ / "fresh.part", "new"));
    EXPECT_EQ(contentOf(dir_ / "fresh.part"), "new");
    // The old content is longer than the new, so a file overwritten without being cut would show a
    // leftover tail.
    std::ofstream(dir_ / "old.part", std::ios::binary) << "a longer old content";
    ASSERT_TRUE(create(dir_ / "old.part", "new"));
    EXPECT_EQ(contentOf(dir_ / "old.part"), "new");
}

TEST_F(NewFileTest, AFolderAtTheNameOrNoFolderAboveItIsRefused) {
    fs::create_directory(dir_ / "folder.part");
    EXPECT_FALSE(create(dir_ / "folder.part", "new"));
    // The folder is empty, and a general remove call would delete it, so its survival is checked
    // apart from the refusal.
    EXPECT_TRUE(fs::is_directory(dir_ / "folder.part"));
    EXPECT_FALSE(create(dir_ / "missing" / "x.part", "new"));
}

#ifndef _WIN32
TEST_F(NewFileTest, ALinkAtTheNameIsReplacedNeverFollowed) {
    std::ofstream(dir_ / "target", std::ios::binary) << "outside";
    fs::create_symlink(dir_ / "target", dir_ / "link.part");
    ASSERT_TRUE(create(dir_ / "link.part", "new"));
    EXPECT_FALSE(fs::is_symlink(dir_ / "link.part"));
    EXPECT_EQ(contentOf(dir_ / "link.part"), "new");
    // Writing through the link would have changed this file, which the link's own name could not
    // reveal.
    EXPECT_EQ(contentOf(dir_ / "target"), "outside");
}
#endif

}  // namespace
