// The debug log appends to patcher_debug.txt itself, never to what a link or
// another kind of file planted at its name leads to.
#include "net/debug_log.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "support/symlink.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class DebugLogTest : public InstallDirTest {
protected:
    fs::path log() const { return install_.dir() / "patcher_debug.txt"; }
    TempDir outside_;
};

TEST_F(DebugLogTest, AppendsLineAfterLine) {
    appendDebugLog(log(), "first");
    appendDebugLog(log(), "second");
    EXPECT_EQ(install_.debugLog(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(DebugLogTest, ALinkAtItsNameIsReplacedNotFollowed) {
    writeFile(outside_ / "target.txt", "precious");
    if (!makeSymlink(outside_ / "target.txt", log())) GTEST_SKIP() << kNoSymlink;
    appendDebugLog(log(), "one line");
    appendDebugLog(log(), "another");
    EXPECT_EQ(readFile(outside_ / "target.txt"), "precious");
    EXPECT_FALSE(isSymlink(log()));
    EXPECT_EQ(install_.debugLog(), (std::vector<std::string>{"one line", "another"}));
}

TEST_F(DebugLogTest, ALinkToNowhereIsReplacedToo) {
    if (!makeSymlink(outside_ / "not-there.txt", log())) GTEST_SKIP() << kNoSymlink;
    appendDebugLog(log(), "line");
    EXPECT_FALSE(fs::exists(outside_ / "not-there.txt"));
    EXPECT_EQ(install_.debugLog(), (std::vector<std::string>{"line"}));
}

#ifndef _WIN32
TEST_F(DebugLogTest, AHardLinkToAnotherFileIsReplaced) {
    writeFile(outside_ / "target.txt", "precious");
    fs::create_hard_link(outside_ / "target.txt", log());
    appendDebugLog(log(), "line");
    EXPECT_EQ(readFile(outside_ / "target.txt"), "precious");
    EXPECT_EQ(install_.debugLog(), (std::vector<std::string>{"line"}));
}

// A pipe at the name would block the writer until someone reads it.
TEST_F(DebugLogTest, APipeAtItsNameIsReplacedWithoutWaiting) {
    ASSERT_EQ(mkfifo(log().c_str(), 0600), 0);
    appendDebugLog(log(), "line");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log())));
    EXPECT_EQ(install_.debugLog(), (std::vector<std::string>{"line"}));
}
#endif

TEST_F(DebugLogTest, AFolderAtItsNameLosesTheLineAndStays) {
    fs::create_directories(log() / "inside");
    appendDebugLog(log(), "line");
    EXPECT_TRUE(fs::is_directory(log() / "inside"));
}

}  // namespace
