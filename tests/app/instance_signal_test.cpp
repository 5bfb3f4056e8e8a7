/*
 * Checks the channel by which a second launcher asks the first one, for the same folder and user,
 * to come to the front. A folder becomes a key, the key goes into a socket name, and listener and
 * asker meet under that name; the tests follow the same path, from key to full exchange. The key
 * and request tests run on every platform, the socket tests outside Windows. There the listener is
 * driven by hand: poll its descriptor, then call answer(), while a thread, a plain socket or a
 * forked child plays the other side.
 */
#include "app/instance_signal.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class InstanceSignalTest : public testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so two tests of this fixture never share a folder,
        // nor a socket name, since that name depends on the folder.
        dir_ = fs::temp_directory_path() /
               ("patcher-signal-" + std::to_string(testing::UnitTest::GetInstance()->random_seed()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that ended before TearDown may have left its folder behind. An old "link" in it
        // would make the symlink creation fail and quietly drop that case.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "game" / "Data");
        fs::create_directories(dir_ / "other");
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(InstanceSignalTest, EverySpellingOfAFolderHasItsKeyAndAnotherFolderAnother) {
    const fs::path game = dir_ / "game";
    const std::string key = instanceFolderKey(game);
    ASSERT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos) << key;
    // The error_code overload does not throw. Where links cannot be made, the last spelling below
    // falls back to `game` itself and the other spellings are still tested.
    std::error_code linkError;
    fs::create_directory_symlink(game, dir_ / "link", linkError);
    const struct {
        const char* name;
        fs::path spelling;
    } sameFolder[] = {
        {"trailing separator", game / ""},
        {"dot", game / "."},
        {"up and down", game / "Data" / ".."},
        {"through a link", linkError ? game : dir_ / "link"},
    };
    for (const auto& c : sameFolder) EXPECT_EQ(instanceFolderKey(c.spelling), key) << c.name;
    EXPECT_NE(instanceFolderKey(dir_ / "other"), key);
    EXPECT_NE(instanceFolderKey(game / "Data"), key);
}

TEST(InstanceSignal, OnlyTheOneRequestIsARequest) {
    EXPECT_TRUE(isRaiseRequest("raise\n"));
    for (const char* bytes : {"", "raise", "raise\n\n", "raise\nquit\n", "RAISE\n", " raise\n", "quit\n"})
        EXPECT_FALSE(isRaiseRequest(bytes)) << bytes;
    // The length is given because of the NUL inside: r, a, i, s, e, NUL and newline make 7.
    // Without it the view would stop at the NUL and repeat the "raise" case.
    EXPECT_FALSE(isRaiseRequest(std::string_view("raise\0\n", 7)));
}

#ifndef _WIN32

TEST_F(InstanceSignalTest, TheSocketNameIsAbstractAndNamesTheUserAndTheFolder) {
    const std::string name = instanceSocketName(dir_ / "game", 1000);
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(name[0], '\0') << "abstract: no file anywhere";
    EXPECT_NE(name.find(instanceFolderKey(dir_ / "game")), std::string::npos);
    EXPECT_NE(instanceSocketName(dir_ / "game", 1001), name) << "another user, another channel";
    EXPECT_NE(instanceSocketName(dir_ / "other", 1000), name);
    // A folder deeper than a socket path may be still has a name that fits.
    fs::path deep = dir_ / "game";
    // Adds 20 × 21 = 420 characters, separators included, far more than the 108 bytes of sun_path
    // on Linux. The folders are never created, so a name must also come out for a path that does
    // not exist.
    for (int i = 0; i < 20; ++i) deep /= std::string(20, 'd');
    EXPECT_LE(instanceSocketName(deep, 1000).size(), sizeof(sockaddr_un::sun_path));
}

// Connects to the first launcher's socket and sends `bytes`; returns the
// connection (the caller closes it).
// The address of the abstract socket `name`, and its length.
struct AbstractAddress {
    sockaddr_un address{};
    socklen_t length = 0;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};
AbstractAddress abstractAddress(const std::string& name) {
    AbstractAddress a;
    a.address.sun_family = AF_UNIX;
    // Copied by size, since an abstract name starts with a NUL and a string copy would stop there.
    // The name must fit in sun_path; the test above checks that it does.
    std::memcpy(a.address.sun_path, name.data(), name.size());
    // An abstract name is every byte up to this length, with no terminator. Passing
    // sizeof(sockaddr_un) instead would count the zeros behind the name as part of it and mean
    // another socket.
    a.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    return a;
}

// A bare client that can send what askFirstLauncherToRaise never would. Gives the connected
// descriptor or -1; empty `bytes` connects and stays silent.
int connectAndSend(const fs::path& folder, std::string_view bytes) {
    const std::string name = instanceSocketName(folder, ::getuid());
    const AbstractAddress address = abstractAddress(name);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, address.get(), address.length) != 0) return -1;
    // MSG_NOSIGNAL turns a connection already closed by the listener into an error return;
    // otherwise SIGPIPE would end the whole test program.
    if (!bytes.empty() && ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) return -1;
    return fd;
}

// Whether anything comes back on `fd` before it is closed or a second passes.
bool answered(int fd) {
    pollfd p{fd, POLLIN, 0};
    char byte = 0;
    // poll also wakes when the other side closes; recv then gives 0, so only a real byte counts as
    // an answer.
    return ::poll(&p, 1, 1000) > 0 && ::recv(fd, &byte, 1, MSG_DONTWAIT) == 1;
}

TEST_F(InstanceSignalTest, TheSecondLauncherIsAnsweredByTheFirst) {
    const auto listener = listenForRaise(dir_ / "game");
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(listenForRaise(dir_ / "game"), nullptr) << "one listener per folder and user";
    // The asker blocks until it is answered, so the first launcher needs its own thread. The
    // future is declared after `listener`, so it waits for that thread before the listener is
    // destroyed.
    auto first = std::async(std::launch::async, [&] {
        pollfd p{listener->fd(), POLLIN, 0};
        return ::poll(&p, 1, 10000) > 0 && listener->answer();
    });
    // Asked through another spelling of the folder, which must lead to the same socket.
    EXPECT_TRUE(askFirstLauncherToRaise(dir_ / "game" / ".", kRaisePatience));
    EXPECT_TRUE(first.get()) << "the first launcher comes to the front";
}

TEST_F(InstanceSignalTest, NobodyListeningIsNoAnswer) {
    EXPECT_FALSE(askFirstLauncherToRaise(dir_ / "game", kRaisePatience));
    const auto listener = listenForRaise(dir_ / "other");
    ASSERT_NE(listener, nullptr);
    EXPECT_FALSE(askFirstLauncherToRaise(dir_ / "game", kRaisePatience)) << "another folder's launcher";
}

TEST_F(InstanceSignalTest, AFirstLauncherThatDoesNotAnswerIsNoAnswer) {
    const auto listener = listenForRaise(dir_ / "game");
    ASSERT_NE(listener, nullptr);
    // The system completes the connection before anybody accepts it, so connecting proves nothing:
    // only the missing answer, after 300 ms, tells the asker.
    EXPECT_FALSE(askFirstLauncherToRaise(dir_ / "game", 300ms)) << "connected, never answered";
}

TEST_F(InstanceSignalTest, AnythingButTheRequestRaisesNothingAndIsNotAnswered) {
    const auto listener = listenForRaise(dir_ / "game");
    ASSERT_NE(listener, nullptr);
    EXPECT_FALSE(listener->answer()) << "no connection waiting";
    // The empty entry connects and says nothing while staying open, so answer() has to give up by
    // itself. "raisr\n" has the right length and one wrong letter.
    for (const char* bytes : {"", "quit\n", "raise", "RAISE\n", "raisr\n"}) {
        const int peer = connectAndSend(dir_ / "game", bytes);
        ASSERT_GE(peer, 0) << bytes;
        EXPECT_FALSE(listener->answer()) << bytes;
        EXPECT_FALSE(answered(peer)) << bytes;
        ::close(peer);
    }
    // The listener still serves a real request afterwards.
    const int peer = connectAndSend(dir_ / "game", kRaiseRequest);
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(listener->answer());
    EXPECT_TRUE(answered(peer));
    ::close(peer);
}

// Any user may reach an abstract socket: the peer's user is what keeps
// another one out. Acting as another user needs root (CI runs as root).
TEST_F(InstanceSignalTest, AnotherUsersRequestRaisesNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    constexpr uid_t kNobody = 65534;
    const auto listener = listenForRaise(dir_ / "game");
    ASSERT_NE(listener, nullptr);
    // Built before the fork: once the child has changed user, getuid() there would give 65534 and
    // so a different name.
    const std::string name = instanceSocketName(dir_ / "game", ::getuid());
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first, because a process that has given up root may no longer change it.
        // The child leaves by _exit, so it never runs the rest of the test program.
        if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) ::_exit(2);
        const AbstractAddress address = abstractAddress(name);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || ::connect(fd, address.get(), address.length) != 0) ::_exit(3);
        // The first launcher may close the connection before the request is sent.
        (void)::send(fd, kRaiseRequest.data(), kRaiseRequest.size(), MSG_NOSIGNAL);
        ::_exit(answered(fd) ? 1 : 0);
    }
    ASSERT_GT(child, 0);
    pollfd p{listener->fd(), POLLIN, 0};
    ASSERT_GT(::poll(&p, 1, 10000), 0) << "the other user's connection never came";
    EXPECT_FALSE(listener->answer());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered; 2: could not become the other user; 3: could not connect";
}

// Another user who took the name before the player's launcher answers every
// request: the second launcher does not take it for the first one.
TEST_F(InstanceSignalTest, AnotherUsersSocketUnderThePlayersNameIsNoAnswer) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    constexpr uid_t kNobody = 65534;
    const std::string name = instanceSocketName(dir_ / "game", ::getuid());
    // The pipe tells the parent when the name is taken. Without it the request could come before
    // the bind and fail merely because nobody was listening.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setresgid(kNobody, kNobody, kNobody) != 0 || ::setresuid(kNobody, kNobody, kNobody) != 0) ::_exit(2);
        const AbstractAddress address = abstractAddress(name);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        const char bound = fd >= 0 && ::bind(fd, address.get(), address.length) == 0 && ::listen(fd, 4) == 0;
        if (::write(ready[1], &bound, 1) != 1) ::_exit(2);
        for (;;) {
            const int peer = ::accept(fd, nullptr, nullptr);
            if (peer >= 0) (void)::send(peer, kRaiseAnswer.data(), kRaiseAnswer.size(), MSG_NOSIGNAL);
        }
    }
    ASSERT_GT(child, 0);
    ::close(ready[1]);
    char bound = 0;
    // The parent has closed its own write end, so a child that dies early gives a read of 0
    // instead of a wait without end. From here on the checks are EXPECT, not ASSERT: returning
    // early would leave the child running.
    EXPECT_EQ(::read(ready[0], &bound, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(bound, 1) << "the other user could not take the name";
    EXPECT_FALSE(askFirstLauncherToRaise(dir_ / "game", kRaisePatience));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

#endif

}  // namespace
