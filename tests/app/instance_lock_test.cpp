/*
 * Pins down how a launcher claims an install folder: lockInstallDir returns a handle that keeps
 * the folder until it is reset or its process dies, and null when another holder outlasts the
 * given wait. The fixture supplies a scratch directory with two folders to lock. Rival attempts
 * come from the same thread, during a release by a helper thread, and from a forked child.
 */
#include "app/instance_lock.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class InstanceLockTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("patcher-lock-" + std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "one");
        fs::create_directories(dir_ / "two");
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(InstanceLockTest, OneHolderPerFolderUntilItLetsGo) {
    auto first = lockInstallDir(dir_ / "one", 0ms);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(lockInstallDir(dir_ / "one", 0ms), nullptr);
    EXPECT_NE(lockInstallDir(dir_ / "two", 0ms), nullptr) << "another folder is another launcher";
    first.reset();
    // This handle is a temporary and lets go at the end of the statement, so the emptiness check
    // below looks at the folder after a release.
    EXPECT_NE(lockInstallDir(dir_ / "one", 0ms), nullptr);
    EXPECT_TRUE(fs::is_empty(dir_ / "one")) << "the lock leaves nothing in the folder";
}

TEST_F(InstanceLockTest, APatientLauncherGetsTheLockWhenTheHolderEnds) {
    auto first = lockInstallDir(dir_ / "one", 0ms);
    ASSERT_NE(first, nullptr);
    std::thread ending([&] {
        std::this_thread::sleep_for(300ms);
        first.reset();
    });
    const auto start = std::chrono::steady_clock::now();
    const auto second = lockInstallDir(dir_ / "one", 5000ms);
    ending.join();
    EXPECT_NE(second, nullptr);
    // The holder lets go after about 300 ms, so returning within 4 s shows that the release ended
    // the wait, not the 5 s limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4000ms);
}

TEST_F(InstanceLockTest, AFolderThatCannotBeLockedDoesNotKeepTheLauncherFromStarting) {
    EXPECT_NE(lockInstallDir(dir_ / "missing", 0ms), nullptr);
}

#ifndef _WIN32
TEST_F(InstanceLockTest, ALockHeldByAKilledProcessDoesNotBlockTheNextStart) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const auto lock = lockInstallDir(dir_ / "one", 0ms);
        const char taken = lock ? 'y' : 'n';
        if (::write(ready[1], &taken, 1) != 1) ::_exit(2);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char taken = 0;
    // Blocks until the child has tried the lock, which fixes the order of the two attempts. With
    // the parent's write end closed, a child that dies early yields 0 bytes here instead of a
    // hang.
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(taken, 'y');
    EXPECT_EQ(lockInstallDir(dir_ / "one", 0ms), nullptr) << "held by the other process";
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // SIGKILL leaves the child no chance to let go itself, and waitpid has confirmed its end
    // before this attempt.
    EXPECT_NE(lockInstallDir(dir_ / "one", 0ms), nullptr);
}
#endif

}  // namespace
