#include "app/instance_signal.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

// How long the first launcher waits for the request of a connection it took:
// the main loop waits with it, so a peer that says nothing costs little.
constexpr int kRequestWaitMs = 200;

class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() {
        if (fd_ >= 0) ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool fromThisUser(int connection) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::getuid();
}

bool addressOf(const std::string& name, sockaddr_un& address, socklen_t& length) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (name.size() > sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    return true;
}

// Reads at most `limit` bytes, until the peer stops or `waitMs` has passed.
std::string readUpTo(int fd, std::size_t limit, int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    std::string bytes;
    char buffer[16];
    while (bytes.size() < limit) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, limit - bytes.size()), MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

class PosixRaiseListener final : public RaiseListener {
public:
    explicit PosixRaiseListener(int fd) : socket_(fd) {}
    int fd() const override { return socket_.get(); }

    bool answer() override {
        const Socket peer(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (peer.get() < 0) return false;
        if (!fromThisUser(peer.get())) return false;
        if (!isRaiseRequest(readUpTo(peer.get(), kRaiseRequest.size(), kRequestWaitMs))) return false;
        ::send(peer.get(), kRaiseAnswer.data(), kRaiseAnswer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        return true;
    }

private:
    Socket socket_;
};

}  // namespace

std::string instanceSocketName(const std::filesystem::path& installDir, unsigned userId) {
    return std::string(1, '\0') + "korvale-patcher/" + std::to_string(userId) + "/" + instanceFolderKey(installDir);
}

std::unique_ptr<RaiseListener> listenForRaise(const std::filesystem::path& installDir) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!addressOf(instanceSocketName(installDir, ::getuid()), address, length)) return nullptr;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    auto listener = std::make_unique<PosixRaiseListener>(fd);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(fd, 4) != 0) return nullptr;
    return listener;
}

bool askFirstLauncherToRaise(const std::filesystem::path& installDir, std::chrono::milliseconds patience) {
    sockaddr_un address{};
    socklen_t length = 0;
    if (!addressOf(instanceSocketName(installDir, ::getuid()), address, length)) return false;
    const Socket socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (socket.get() < 0) return false;
    // Non-blocking, a local connect never waits: it fails at once when nobody
    // listens or the first launcher's queue is full.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return false;
    // Any user may take a name in the abstract namespace: another user's
    // socket under this one's name is not the first launcher.
    if (!fromThisUser(socket.get())) return false;
    if (::send(socket.get(), kRaiseRequest.data(), kRaiseRequest.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(kRaiseRequest.size()))
        return false;
    return readUpTo(socket.get(), kRaiseAnswer.size(), static_cast<int>(patience.count())) == kRaiseAnswer;
}
