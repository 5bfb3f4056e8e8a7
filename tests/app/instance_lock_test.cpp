/*
 * Exercises lockInstallDir and tryLockInstallDir on real folders: one holder per folder, release
 * by reset or by the holder's death, waiting, and starting anyway when no lock can be made. A
 * non-null result can therefore also stand for a lock that holds nothing, so where it matters a
 * second attempt has to be refused, with nullptr or LockAttempt::Busy. The cases with several
 * processes fork a child that tries for a lock, reports one character through a pipe and pauses;
 * the parent reads it before going on, then kills and reaps the child.
 */
#include "app/instance_lock.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class InstanceLockTest : public testing::Test {
protected:
    void SetUp() override {
        // A later run with the same seed gets the same name, so whatever an interrupted run left
        // is removed before the folders are made.
        dir_ = fs::temp_directory_path() /
               ("patcher-lock-" + std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "one");
        fs::create_directories(dir_ / "two");
    }
    // Also runs after a skipped SetUp, when dir_ is still empty and there is nothing to remove.
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(InstanceLockTest, OneHolderPerFolderUntilItLetsGo) {
    auto first = lockInstallDir(dir_ / "one", 0ms);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(lockInstallDir(dir_ / "one", 0ms), nullptr);
    // The returned lock is a temporary, released at the end of this statement.
    EXPECT_NE(lockInstallDir(dir_ / "two", 0ms), nullptr) << "another folder is another launcher";
    first.reset();
    EXPECT_NE(lockInstallDir(dir_ / "one", 0ms), nullptr);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_ / "one")) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{kInstanceLockName}) << "the lock leaves its file alone in the folder";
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
    // Well under the 5000 ms limit, so the lock must have come from the release at about 300 ms
    // and not from the wait running out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4000ms);
}

TEST_F(InstanceLockTest, AFolderThatCannotBeLockedDoesNotKeepTheLauncherFromStarting) {
    // SetUp makes no "missing" folder; nullptr is kept for a lock that someone else holds.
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
        // Staying in this loop keeps `lock` in scope, so only the kill can end it.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char taken = 0;
    // Blocks until the child has tried for the lock. With the parent's write end closed, a child
    // that dies early gives 0 bytes here instead of a hang.
    ASSERT_EQ(::read(ready[0], &taken, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(taken, 'y');
    EXPECT_EQ(lockInstallDir(dir_ / "one", 0ms), nullptr) << "held by the other process";
    ::kill(child, SIGKILL);
    // Once waitpid returns, the child's descriptors are closed, so the next attempt cannot race
    // with its exit.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_NE(lockInstallDir(dir_ / "one", 0ms), nullptr);
}

TEST_F(InstanceLockTest, ALinkAtTheLockFilesNameIsNeverFollowed) {
    fs::create_symlink(dir_ / "elsewhere", dir_ / "one" / kInstanceLockName);
    EXPECT_NE(lockInstallDir(dir_ / "one", 0ms), nullptr);
    // symlink_status looks at the name itself, so even a link created there would count.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "elsewhere"))) << "nothing made where the link points";
}

// Another user's side runs in a child process with that user's ids (root may
// take any ids; the tests skip themselves elsewhere).
class OtherUserLockTest : public InstanceLockTest {
protected:
    static constexpr uid_t kNobody = 65534;

    void SetUp() override {
        // The skip returns at once, before the base SetUp makes any folder.
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
        InstanceLockTest::SetUp();
        fs::permissions(dir_, fs::perms::all);  // the other user reaches the folders below
    }

    // Runs `act` as `uid` in a child that then waits; returns the child and
    // the character `act` returned, written back through a pipe.
    template <typename Act>
    std::pair<pid_t, char> asUser(uid_t uid, Act act) {
        int ready[2];
        if (::pipe(ready) != 0) return {-1, 0};
        const pid_t child = ::fork();
        if (child == 0) {
            // The group goes first: after the user id is given up, the process may no longer
            // change its group.
            if (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(2);
            const char answer = act();
            if (::write(ready[1], &answer, 1) != 1) ::_exit(2);
            // Descriptors and statics that `act` left open live on here, but its locals are
            // already destroyed.
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char answer = 0;
        if (::read(ready[0], &answer, 1) != 1) answer = 0;
        ::close(ready[0]);
        return {child, answer};
    }

    // Reaps the child too, so its locks are gone on return.
    static void end(pid_t child) {
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
    }
};

TEST_F(OtherUserLockTest, AUserWhoMayOnlyReadTheFolderCannotKeepThePlayerOut) {
    const fs::path folder = dir_ / "one";
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    ASSERT_NE(lockInstallDir(folder, 0ms), nullptr);  // the lock file exists, the player's own
    // The other user locks whatever it can open: the folder itself, and the lock file.
    const auto [child, held] = asUser(kNobody, [&] {
        // Both descriptors stay open on purpose, since closing them would drop the flock.
        const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        const bool dirLocked = dirFd >= 0 && ::flock(dirFd, LOCK_EX | LOCK_NB) == 0;
        const int fileFd = ::open((folder / kInstanceLockName).c_str(), O_RDONLY);
        const bool fileLocked = fileFd >= 0 && ::flock(fileFd, LOCK_EX | LOCK_NB) == 0;
        // 'f' outranks 'd': holding the folder itself is tolerated, as the player must still get
        // in.
        return fileLocked ? 'f' : dirLocked ? 'd' : 'n';
    });
    ASSERT_GT(child, 0);
    EXPECT_NE(held, 'f') << "the lock file is the player's alone";
    EXPECT_NE(lockInstallDir(folder, 0ms), nullptr) << "the player's launcher starts";
    end(child);
}

TEST_F(OtherUserLockTest, AFolderThePlayerMayWriteButNotListIsLockedAllTheSame) {
    const fs::path folder = dir_ / "one";
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    // Without read permission the folder cannot be opened for listing, yet files can be created in
    // it.
    fs::permissions(folder, fs::perms::owner_write | fs::perms::owner_exec);
    const auto [first, taken] = asUser(kNobody, [&] {
        static std::unique_ptr<InstanceLock> held;  // kept while the child waits
        held = lockInstallDir(folder, 0ms);
        std::unique_ptr<InstanceLock> again;
        // 'u' means a lock was returned but a second try was not refused, so it held nothing.
        return !held ? 'n' : tryLockInstallDir(folder, again) == LockAttempt::Busy ? 'y' : 'u';
    });
    ASSERT_GT(first, 0);
    ASSERT_EQ(taken, 'y') << "a real lock, not one that holds nothing";
    // The first child is still paused with its lock, so this one competes from a separate process.
    const auto [second, alsoTaken] = asUser(kNobody, [&] {
        std::unique_ptr<InstanceLock> lock;
        return tryLockInstallDir(folder, lock) == LockAttempt::Busy ? 'b' : 'n';
    });
    ASSERT_GT(second, 0);
    EXPECT_EQ(alsoTaken, 'b') << "a second launcher of the player finds the first";
    end(second);
    end(first);
}
#endif

}  // namespace
