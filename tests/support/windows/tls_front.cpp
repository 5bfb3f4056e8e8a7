/*
 * Speaks a line-based protocol to a helper process on the loopback address, whose port comes from
 * the environment. Each request opens its own TCP connection, sends one line and reads one answer
 * line. A certificate's bytes follow on that same connection, which is then closed; a forward
 * instead hands the open connection to its caller, who must close it to end the forward.
 */
#include "support/windows/tls_front.h"

#include <stdlib.h>

#include <stdexcept>

namespace {

constexpr const char* kPortVariable = "PATCHER_TLS_FRONT_PORT";

// Returns 0 for "no front": unset, empty, out of range, or followed by other text, as in "8443x",
// where strtoul stops at the x.
std::uint16_t controlPort() {
    const char* text = getenv(kPortVariable);
    if (!text || !*text) return 0;
    char* end = nullptr;
    const unsigned long port = strtoul(text, &end, 10);
    return *end == '\0' && port > 0 && port < 65536 ? static_cast<std::uint16_t>(port) : 0;
}

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("TLS front: " + what); }

// A control connection that has sent `request`.
TestSocket::Handle ask(const std::string& request) {
    const std::uint16_t port = controlPort();
    if (port == 0) fail(std::string(kPortVariable) + " is not set");
    const TestSocket::Handle control = TestSocket::openTcp();
    if (control == TestSocket::kNone) fail("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const std::string line = request + "\n";
    // A short send counts as a failure too. The handle is a plain integer that nothing closes on
    // unwinding, so it is closed before fail() throws.
    if (::connect(TestSocket::native(control), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        TestSocket::send(control, line.data(), line.size()) != static_cast<long>(line.size())) {
        TestSocket::close(control);
        fail("no answer on port " + std::to_string(port));
    }
    return control;
}

// The answer's first line, without its end; "error ..." becomes an exception.
std::string answerLine(TestSocket::Handle control) {
    // Read byte by byte so that nothing after the line break is consumed: in makeCertificate the
    // PEM bytes come next.
    std::string line;
    char c = 0;
    while (TestSocket::receive(control, &c, 1) == 1 && c != '\n') line.push_back(c);
    // `c` still holds the last byte received, so a line cut off by a closed connection is refused
    // even when it has text.
    if (c != '\n' || line.rfind("error", 0) == 0) {
        TestSocket::close(control);
        fail(line.empty() ? "connection closed" : line);
    }
    return line;
}

}  // namespace

namespace TlsFront {

bool available() { return controlPort() != 0; }

std::string makeCertificate(const std::string& name, std::string& pem) {
    const TestSocket::Handle control = ask("certificate " + name);
    const std::string line = answerLine(control);  // "<id> <length>"
    const auto space = line.find(' ');
    const std::string id = line.substr(0, space);
    // "7 1200" gives id "7" and 1200 bytes to read; without a space the length is 0, which the
    // check below refuses.
    const std::size_t length = space == std::string::npos ? 0 : std::stoul(line.substr(space + 1));
    pem.assign(length, '\0');
    std::size_t got = 0;
    while (got < length) {
        const long n = TestSocket::receive(control, pem.data() + got, length - got);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    TestSocket::close(control);
    if (id.empty() || length == 0 || got != length) fail("short certificate for " + name);
    return id;
}

TestSocket::Handle forward(const std::string& id, std::uint16_t plainPort, std::uint16_t& tlsPort) {
    const TestSocket::Handle control = ask("forward " + id + " " + std::to_string(plainPort));
    const unsigned long port = std::stoul(answerLine(control));
    // Checked before the narrowing cast, which would turn 65537 into port 1.
    if (port == 0 || port > 65535) {
        TestSocket::close(control);
        fail("bad port " + std::to_string(port));
    }
    tlsPort = static_cast<std::uint16_t>(port);
    return control;
}

}  // namespace TlsFront
