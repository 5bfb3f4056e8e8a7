#pragma once
// The few socket calls of the test server, on POSIX sockets or on Winsock
// (the Windows build's tests run under Wine). A socket travels as an intptr_t:
// a descriptor on POSIX, a SOCKET on Windows; -1 when there is none.

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace TestSocket {

using Handle = std::intptr_t;
inline constexpr Handle kNone = -1;

#ifdef _WIN32
using AddressLength = int;

inline SOCKET native(Handle socket) { return static_cast<SOCKET>(socket); }

inline Handle openTcp() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return kNone;
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    return s == INVALID_SOCKET ? kNone : static_cast<Handle>(s);
}
inline void close(Handle socket) { ::closesocket(native(socket)); }
inline void shutdownBoth(Handle socket) { ::shutdown(native(socket), SD_BOTH); }
// kNone when the listener is closed; `retry` when the failure is passing.
inline Handle accept(Handle listener, bool& retry) {
    const SOCKET s = ::accept(native(listener), nullptr, nullptr);
    retry = s == INVALID_SOCKET && WSAGetLastError() == WSAECONNRESET;
    return s == INVALID_SOCKET ? kNone : static_cast<Handle>(s);
}
inline long receive(Handle socket, char* buffer, std::size_t size) {
    return ::recv(native(socket), buffer, static_cast<int>(size), 0);
}
inline long send(Handle socket, const char* data, std::size_t size) {
    return ::send(native(socket), data, static_cast<int>(size), 0);
}
// 1 when data (or the end) can be received, 0 after `milliseconds`, -1 on error.
inline int waitReadable(Handle socket, long milliseconds) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(native(socket), &readable);
    timeval limit{0, milliseconds * 1000};
    const int ready = ::select(0, &readable, nullptr, nullptr, &limit);
    return ready > 0 ? 1 : ready;
}
#else
using AddressLength = socklen_t;

inline int native(Handle socket) { return static_cast<int>(socket); }

inline Handle openTcp() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
inline void close(Handle socket) { ::close(native(socket)); }
inline void shutdownBoth(Handle socket) { ::shutdown(native(socket), SHUT_RDWR); }
inline Handle accept(Handle listener, bool& retry) {
    const int fd = ::accept4(native(listener), nullptr, nullptr, SOCK_CLOEXEC);
    retry = fd < 0 && (errno == EINTR || errno == ECONNABORTED);
    return fd < 0 ? kNone : fd;
}
inline long receive(Handle socket, char* buffer, std::size_t size) { return ::recv(native(socket), buffer, size, 0); }
inline long send(Handle socket, const char* data, std::size_t size) {
    return ::send(native(socket), data, size, MSG_NOSIGNAL);
}
#endif

template <typename Option>
void setOption(Handle socket, int level, int name, Option value) {
    ::setsockopt(native(socket), level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace TestSocket
