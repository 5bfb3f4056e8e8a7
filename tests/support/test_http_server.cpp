/*
 * Runs a small HTTP/1.1 server on loopback sockets. One thread accepts connections and gives each
 * its own thread, which reads request heads, records them, runs the test's hook and lets respond()
 * pick and send the answer. mutex_ guards what the test and these threads share (responses,
 * recorded requests, connections, the stop flag) and is released while the hook runs or data is
 * sent. stop() sets the flag, shuts the sockets down, wakes the waiting responses and then joins,
 * so it has to finish before the TLS context goes away.
 */
#include "support/test_http_server.h"

#include "support/test_socket.h"
#ifdef _WIN32
#include "support/windows/tls_front.h"
#endif

#ifndef _WIN32
// The Windows build has no OpenSSL: its test server speaks plain HTTP, behind
// the TLS front when it has a certificate.
#define PATCHER_TEST_TLS 1
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <signal.h>
#endif
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
// The largest step in which a body is sent, so memory use does not grow with the size of a
// generated or file body.
constexpr std::size_t kWriteChunk = 64 * 1024;

// The size check comes first because this form of std::equal reads as many characters of b as a
// has. The casts matter since std::tolower is undefined for negative char values.
bool equalsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A malformed escape stays as it is: "a%2" and "%zz" come out unchanged, while "%41" gives "A". A
// plus sign is not turned into a space.
std::string percentDecode(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

const char* reasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

void ignoreSigpipeOnce() {
#ifdef PATCHER_TEST_TLS
    // Writing to a socket the client has closed raises SIGPIPE, which would end the test program.
    // With the signal ignored the write fails instead and writeAll returns false. The static makes
    // this happen once, even with several servers.
    static const bool done = [] {
        signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
#endif
}

}  // namespace

TestResponse TestResponse::text(std::string body, int status) {
    TestResponse response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

TestResponse TestResponse::generated(std::uint64_t size) {
    TestResponse response;
    response.generatedSize = size;
    return response;
}

TestResponse TestResponse::ranged(std::uint64_t size) {
    TestResponse response = generated(size);
    response.ranges = true;
    return response;
}

TestResponse TestResponse::redirect(int status, std::string location) {
    TestResponse response;
    response.status = status;
    response.headers.emplace_back("Location", std::move(location));
    return response;
}

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (equalsNoCase(key, name)) return value;
    }
    return std::nullopt;
}

// The first term alone repeats every 256 bytes; the second moves the pattern by 31 every 8192
// bytes. Offset 0 gives 17 and offset 8192 gives 48.
char generatedByte(std::uint64_t offset) {
    // Not periodic at any power of two, so a misplaced chunk changes the digest.
    return static_cast<char>((offset * 7919 + (offset >> 13) * 31 + 17) & 0xFF);
}

std::string generatedBytes(std::uint64_t size) {
    std::string bytes(size, '\0');
    for (std::uint64_t i = 0; i < size; ++i) bytes[i] = generatedByte(i);
    return bytes;
}

// One accepted socket, shared by its serving thread and the connections_ list. The list keeps it
// until stop() has joined the threads, so the descriptor cannot be closed and reused while stop()
// shuts it down.
struct TestHttpServer::Connection {
    TestSocket::Handle fd = TestSocket::kNone;
#ifdef PATCHER_TEST_TLS
    SSL* ssl = nullptr;
#else
    void* ssl = nullptr;
#endif
    int number = 0;
    // Atomic because stop() sets it from another thread while read() may be polling it.
    std::atomic<bool> closing{false};

    ~Connection() {
#ifdef PATCHER_TEST_TLS
        // SSL_set_fd does not pass on ownership of the socket, so the session is freed first and
        // the socket closed separately.
        if (ssl) SSL_free(ssl);
#endif
        if (fd != TestSocket::kNone) TestSocket::close(fd);
    }

    long read(char* buffer, std::size_t size) {
#ifdef PATCHER_TEST_TLS
        if (ssl) return SSL_read(ssl, buffer, static_cast<int>(size));
#endif
#ifdef _WIN32
        // A shutdown does not wake a blocked receive under Wine: the wait for
        // data goes in short slices and looks at the closing flag in between.
        for (;;) {
            const int ready = TestSocket::waitReadable(fd, 100);
            if (ready > 0) return TestSocket::receive(fd, buffer, size);
            if (ready < 0 || closing) return -1;
        }
#else
        return TestSocket::receive(fd, buffer, size);
#endif
    }

    // A send may take just part of the data, so this loops until nothing is left. False means the
    // peer is gone or the socket was shut down; the caller then gives up on the connection.
    bool writeAll(const char* data, std::size_t size) {
        while (size > 0) {
#ifdef PATCHER_TEST_TLS
            long written = ssl ? SSL_write(ssl, data, static_cast<int>(size)) : TestSocket::send(fd, data, size);
#else
            long written = TestSocket::send(fd, data, size);
#endif
            if (written <= 0) return false;
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }
};

TestHttpServer::TestHttpServer() { start(nullptr); }

TestHttpServer::TestHttpServer(const TestCertificate& certificate) { start(&certificate); }

TestHttpServer::~TestHttpServer() {
    // Joins the threads that create sessions from tls_, so the context can be freed after it.
    stop();
#ifdef PATCHER_TEST_TLS
    if (tls_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
#endif
}

// Sets up TLS, binds the listener, learns its port and starts the accept thread. It runs inside
// the constructors, where a throw means that the destructor will not run.
void TestHttpServer::start(const TestCertificate* certificate) {
    ignoreSigpipeOnce();
    // A proxy of the developer's environment must not stand between a test and
    // its local server (clients honour the proxy variables).
#ifdef PATCHER_TEST_TLS
    setenv("no_proxy", "127.0.0.1,localhost", 0);
    if (certificate) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (!context || SSL_CTX_use_certificate_chain_file(context, certificate->certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, certificate->key.c_str(), SSL_FILETYPE_PEM) != 1) {
            if (context) SSL_CTX_free(context);
            throw std::runtime_error("test server: TLS set-up failed");
        }
        tls_ = context;
        secure_ = true;
    }
#endif

    listener_ = TestSocket::openTcp();
    if (listener_ == TestSocket::kNone) throw std::runtime_error("test server: socket failed");
#ifndef _WIN32
    TestSocket::setOption(listener_, SOL_SOCKET, SO_REUSEADDR, 1);
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one; getsockname below tells which it was.
    address.sin_port = 0;
    if (::bind(TestSocket::native(listener_), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(TestSocket::native(listener_), 128) != 0) {
        TestSocket::close(listener_);
        throw std::runtime_error("test server: bind failed");
    }
    TestSocket::AddressLength length = sizeof address;
    getsockname(TestSocket::native(listener_), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
#ifdef _WIN32
    // Without a front (no certificate id) the server stays plain HTTP and the
    // tests that need TLS skip themselves (testTlsAvailable()).
    if (certificate && !certificate->frontId.empty()) {
        std::uint16_t tlsPort = 0;
        try {
            // port_ is still the plain listener here, the place the front forwards to. It becomes
            // the front's port once the forward exists, so clients connect there from then on.
            frontControl_ = TlsFront::forward(certificate->frontId, port_, tlsPort);
        } catch (...) {
            TestSocket::close(listener_);
            throw;
        }
        port_ = tlsPort;
        host_ = "localhost";
        secure_ = true;
    }
#endif
    // Started last: the threads read listener_ and tls_ without the lock, so both must be final by
    // now.
    acceptThread_ = std::thread([this] { acceptLoop(); });
}

std::string TestHttpServer::baseUrl() const {
    return std::string(secure_ ? "https" : "http") + "://" + host_ + ":" + std::to_string(port_);
}

// Replaces an earlier response for the path. It may be called while the server runs: a request
// already being answered works on its own copy.
void TestHttpServer::serve(const std::string& path, TestResponse response) {
    std::lock_guard<std::mutex> lock(mutex_);
    responses_[path] = std::move(response);
}

// Directories are tried in the order added, after the exact paths of serve(). The prefix is
// matched as plain text and should end with its slash: with "/files" the rest "/a.txt" would count
// as an absolute path and replace dir.
void TestHttpServer::serveDirectory(const std::string& prefix, const std::filesystem::path& dir) {
    std::lock_guard<std::mutex> lock(mutex_);
    directories_.emplace_back(prefix, dir);
}

// Each request takes a copy of the hook, so a new one applies from the next request on. The hook
// runs on the connection's thread, and two connections can be inside it at once.
void TestHttpServer::beforeAnswer(std::function<void(const RecordedRequest&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    beforeAnswer_ = std::move(hook);
}

std::vector<RecordedRequest> TestHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// requests() takes the lock itself, so this must not be called with mutex_ held. Elements are
// moved out of the temporary copy, not out of the record.
std::vector<RecordedRequest> TestHttpServer::requestsFor(const std::string& path) const {
    std::vector<RecordedRequest> matching;
    for (RecordedRequest& request : requests()) {
        if (request.path == path) matching.push_back(std::move(request));
    }
    return matching;
}

int TestHttpServer::connectionsAccepted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return connectionsAccepted_;
}

void TestHttpServer::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second call does nothing, which lets a test stop the server before the destructor
        // does.
        if (stopped_) return;
        stopped_ = true;
        // The front's TLS listener and its connections end with the forward.
        if (frontControl_ != TestSocket::kNone) TestSocket::close(frontControl_);
        frontControl_ = TestSocket::kNone;
        for (const auto& connection : connections_) {
            // The flag is set before the shutdown so that a polling read() sees it. A connection
            // accepted at this moment is either already in the list or finds stopped_ set under
            // the same lock.
            connection->closing = true;
            TestSocket::shutdownBoth(connection->fd);
        }
    }
    // The lock is released by now, as it must be before the joins: the waiting threads need it to
    // leave pause(), and others to record a request.
    stopping_.notify_all();
    TestSocket::shutdownBoth(listener_);
#ifdef _WIN32
    // Winsock's accept does not return on shutdown; closing the listener ends it.
    TestSocket::close(listener_);
    if (acceptThread_.joinable()) acceptThread_.join();
#else
    // The shutdown above makes the blocked accept return. The listener is closed after the join,
    // so the loop cannot call accept on a descriptor number that has been reused.
    if (acceptThread_.joinable()) acceptThread_.join();
    TestSocket::close(listener_);
#endif
    // No new connection thread can start now: the accept loop has ended.
    for (std::thread& thread : connectionThreads_) thread.join();
    connectionThreads_.clear();
    // With the threads joined these are the last owners, so the sockets close here.
    connections_.clear();
}

bool TestHttpServer::pause(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    // wait_for gives up the lock while waiting and returns the value of the predicate, so a
    // spurious wake-up does not shorten the wait. It yields true once the server is stopping,
    // hence the negation.
    return !stopping_.wait_for(lock, duration, [&] { return stopped_; });
}

void TestHttpServer::acceptLoop() {
    for (;;) {
        bool retry = false;
        const TestSocket::Handle fd = TestSocket::accept(listener_, retry);
        if (fd == TestSocket::kNone) {
            // A failure marked for retry leaves the listener usable; another one, such as after
            // its shutdown, ends the loop.
            if (retry) continue;
            return;
        }
        // Small writes go out at once instead of being gathered, which keeps the single bytes of a
        // dripped body apart.
        TestSocket::setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
        auto connection = std::make_shared<Connection>();
        // The object owns the socket from here on, so the early return below closes it.
        connection->fd = fd;
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return;  // the connection closes with its object
        connection->number = ++connectionsAccepted_;
        connections_.push_back(connection);
        connectionThreads_.emplace_back([this, connection] { serveConnection(connection); });
    }
}

// Handles one connection until either side ends it. The buffer outlives a request because a read
// may bring the start of the next one. Request bodies are not consumed, so requests must come
// without one.
void TestHttpServer::serveConnection(std::shared_ptr<Connection> connection) {
#ifdef PATCHER_TEST_TLS
    if (tls_) {
        connection->ssl = SSL_new(static_cast<SSL_CTX*>(tls_));
        SSL_set_fd(connection->ssl, TestSocket::native(connection->fd));
        // The handshake runs on this thread, so a slow client does not hold up the accept loop. A
        // client that rejects the certificate ends here: its connection is counted, but no request
        // is recorded.
        if (SSL_accept(connection->ssl) != 1) {
            ERR_clear_error();
            TestSocket::shutdownBoth(connection->fd);
            return;
        }
    }
#endif
    std::string buffer;
    char chunk[4096];
    for (;;) {
        std::size_t headEnd;
        // The whole buffer is searched after each read because the blank line may be split between
        // two of them.
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            if (buffer.size() > kMaxHead) return;
            const long got = connection->read(chunk, sizeof chunk);
            if (got <= 0) {
                TestSocket::shutdownBoth(connection->fd);
                return;
            }
            buffer.append(chunk, static_cast<std::size_t>(got));
        }
        const std::string head = buffer.substr(0, headEnd);
        // Skips the four characters of the blank line; what remains belongs to the next request.
        buffer.erase(0, headEnd + 4);

        RecordedRequest request;
        request.connection = connection->number;
        std::size_t lineEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, lineEnd);
        const auto firstSpace = requestLine.find(' ');
        // If no first space was found, adding 1 wraps to 0 and the search is harmless; both
        // results are checked next.
        const auto secondSpace = requestLine.find(' ', firstSpace + 1);
        if (firstSpace == std::string::npos || secondSpace == std::string::npos) return;
        request.method = requestLine.substr(0, firstSpace);
        request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
        // The query is cut off before decoding, so an encoded question mark stays in the path:
        // "/a%3Fb?x=1" gives "/a?b".
        request.path = percentDecode(request.target.substr(0, request.target.find('?')));
        // lineEnd is the line break before the next header. The last header has none after it,
        // since the head was cut at the blank line, so npos both ends that line and stops the
        // loop.
        while (lineEnd != std::string::npos) {
            const std::size_t start = lineEnd + 2;
            lineEnd = head.find("\r\n", start);
            const std::string line =
                head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
            const auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string value = line.substr(colon + 1);
            // For a blank value the search returns npos and the erase empties the string.
            value.erase(0, value.find_first_not_of(" \t"));
            request.headers.emplace_back(line.substr(0, colon), value);
        }
        std::function<void(const RecordedRequest&)> hook;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Recorded before the answer, so a client that has its response finds the request in
            // the list, and respond() counts the current request for cutTimes.
            requests_.push_back(request);
            hook = beforeAnswer_;
        }
        // Called without the lock, so the hook may use serve() or requests(). It must not call
        // stop(), which would join the thread it runs on.
        if (hook) hook(request);
        const bool keepAlive = respond(*connection, request);
        const auto connectionHeader = request.header("Connection");
        if (!keepAlive || (connectionHeader && equalsNoCase(*connectionHeader, "close"))) {
            TestSocket::shutdownBoth(connection->fd);
            return;
        }
    }
}

// Exact paths win over directories. `file` is set just for a directory match, and respond() takes
// a non-empty one as the sign to read the body from disk.
std::optional<TestResponse> TestHttpServer::lookup(const std::string& path, std::filesystem::path& file) const {
    std::lock_guard<std::mutex> lock(mutex_);
    if (const auto found = responses_.find(path); found != responses_.end()) return found->second;
    for (const auto& [prefix, dir] : directories_) {
        if (path.compare(0, prefix.size(), prefix) != 0) continue;
        const std::filesystem::path relative = path.substr(prefix.size());
        const std::filesystem::path candidate = (dir / relative).lexically_normal();
        const auto root = dir.lexically_normal().native();
        if (candidate.native().compare(0, root.size(), root) != 0) continue;  // no escape with ".."
        std::error_code ec;
        if (!std::filesystem::is_regular_file(candidate, ec)) continue;
        TestResponse response;
        // The file's size goes where a generated body keeps its own, so the length arithmetic in
        // respond() serves both. `ranges` stays false, so a Range request for a file gets the
        // whole file.
        response.generatedSize = std::filesystem::file_size(candidate, ec);
        file = candidate;
        return response;
    }
    return std::nullopt;
}

// Builds and sends one response. False tells serveConnection to close: a write failed, the server
// is stopping, or the body was meant to end early.
bool TestHttpServer::respond(Connection& connection, const RecordedRequest& request) {
    std::filesystem::path file;
    TestResponse response = lookup(request.path, file).value_or(TestResponse::text("not found", 404));
    if (response.delay.count() > 0 && !pause(response.delay)) return false;
    // The count includes the current request. With cutTimes 2, requests one and two are cut, and
    // the third (3 > 2) gets the whole body.
    if (response.cutTimes > 0 && static_cast<int>(requestsFor(request.path).size()) > response.cutTimes)
        response.cutAfter.reset();

    const std::uint64_t fullLength = response.generatedSize ? *response.generatedSize : response.body.size();
    std::uint64_t from = 0;
    const std::optional<std::string> range = request.header("Range");
    // Just the open form "bytes=N-" is honoured, and for responses with status 200; "bytes=0-99"
    // gets the full body.
    if (range && (response.ranges || response.contentRange) && response.status == 200 &&
        range->rfind("bytes=", 0) == 0 && range->back() == '-') {
        // The 7 stands for "bytes=" and the final dash: "bytes=100-" has 10 characters, so 3 are
        // taken from position 6, "100".
        const std::uint64_t asked = std::stoull(range->substr(6, range->size() - 7));
        if (response.ranges && !response.contentRange && asked >= fullLength) {
            response = TestResponse::text("", 416);
            response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(fullLength));
        } else {
            // With a canned contentRange the offset may lie past the end. Limiting it makes the
            // length below 0 instead of wrapping around.
            from = std::min(asked, fullLength);
            response.status = 206;
            response.headers.emplace_back(
                "Content-Range",
                response.contentRange.value_or("bytes " + std::to_string(from) + "-" + std::to_string(fullLength - 1) +
                                               "/" + std::to_string(fullLength)));
        }
    }

    // These statuses never carry a body, whatever the response says.
    const bool bodiless = response.status == 204 || response.status == 304 || response.status / 100 == 1;
    // Computed from the response anew, as a 416 may have replaced it. For 1000 bytes asked from
    // 200, the range is "bytes 200-999/1000" and the length 800.
    const std::uint64_t length =
        bodiless ? 0 : (response.generatedSize ? *response.generatedSize : response.body.size()) - from;
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " + reasonOf(response.status) + "\r\n";
    if (bodiless) {
        // Also keeps the closing chunk at the end from being sent after a response without a body.
        response.chunked = false;
    } else if (response.chunked) {
        head += "Transfer-Encoding: chunked\r\n";
    } else {
        head += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    if (!connection.writeAll(head.data(), head.size())) return false;

    std::ifstream in;
    if (!file.empty()) {
        in.open(file, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(from));
    }
    // Both limits count bytes of this response, not offsets in the full content. The smaller one
    // wins: with cutAfter 300 and stallAfter 500 the connection closes after 300 and does not
    // stall.
    std::uint64_t limit = length;
    if (response.cutAfter) limit = std::min(limit, *response.cutAfter);
    if (response.stallAfter) limit = std::min(limit, *response.stallAfter);

    std::vector<char> piece(kWriteChunk);
    const std::uint64_t chunk = response.dripEvery.count() > 0 ? 1 : kWriteChunk;
    for (std::uint64_t sent = 0; sent < limit;) {
        // The first byte follows the headers at once; the wait comes before each later one.
        if (response.dripEvery.count() > 0 && sent > 0 && !pause(response.dripEvery)) return false;
        const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, limit - sent));
        if (!file.empty()) {
            in.read(piece.data(), static_cast<std::streamsize>(size));
        } else if (response.generatedSize) {
            // Uses the offset in the full content, so a resumed download gets the same bytes as an
            // unbroken one.
            for (std::size_t i = 0; i < size; ++i) piece[i] = generatedByte(from + sent + i);
        } else {
            std::memcpy(piece.data(), response.body.data() + from + sent, size);
        }
        if (response.chunked) {
            char sizeLine[32];
            // Chunk sizes are hexadecimal: a full piece of 65536 bytes is announced as "10000".
            std::snprintf(sizeLine, sizeof sizeLine, "%zx\r\n", size);
            if (!connection.writeAll(sizeLine, std::strlen(sizeLine))) return false;
        }
        if (!connection.writeAll(piece.data(), size)) return false;
        if (response.chunked && !connection.writeAll("\r\n", 2)) return false;
        sent += size;
    }
    if (limit < length) {
        // A stall keeps the connection open with bytes still owed until stop() makes pause()
        // return false. If the limit reaches the length, neither cut nor stall takes effect.
        if (response.stallAfter && limit == *response.stallAfter) {
            while (pause(std::chrono::milliseconds(1000))) {}
        }
        return false;  // the body ends here: close the connection
    }
    // The empty chunk marks the end of the body, so the client can send its next request on this
    // connection.
    if (response.chunked && !connection.writeAll("0\r\n\r\n", 5)) return false;
    return true;
}

// The socket is bound but does not listen, and the port is read before the close. Afterwards the
// system may give it to another socket, so a test should use it soon.
std::uint16_t unusedLocalPort() {
    const TestSocket::Handle fd = TestSocket::openTcp();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(TestSocket::native(fd), reinterpret_cast<sockaddr*>(&address), sizeof address);
    TestSocket::AddressLength length = sizeof address;
    getsockname(TestSocket::native(fd), reinterpret_cast<sockaddr*>(&address), &length);
    TestSocket::close(fd);
    return ntohs(address.sin_port);
}
