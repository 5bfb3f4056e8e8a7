#pragma once
// A real HTTP/1.1 (optionally TLS) server on 127.0.0.1 for tests: canned or
// generated responses per path, directories under a URL prefix, every request
// recorded, and the misbehaviours a patch server can show (any status, a body
// cut short, a stall in the middle of a body, a delay before the headers).
// The OS picks the port; the server runs until stop() or destruction.
// On Windows the TLS is the TLS front's (support/windows/tls_front.h): port()
// and baseUrl() are then the front's TLS listener, named "localhost" (the
// name the certificate carries), and the front forwards to this server.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_certificate.h"

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct TestResponse {
    int status = 200;
    std::string body;
    // When set, the body is this many bytes of generatedByte(offset), produced
    // on the fly (for bodies too large to hold).
    std::optional<std::uint64_t> generatedSize;
    HeaderList headers;  // extra response headers
    // Close the connection after this many body bytes; the announced length
    // stays the full one.
    std::optional<std::uint64_t> cutAfter;
    // cutAfter applies to this many requests of the path only (0: to all).
    int cutTimes = 0;
    // Answer "Range: bytes=N-" with 206, "Content-Range: bytes N-<last>/<size>"
    // and the body from N (416 when N is past the end). Without it a Range is ignored.
    bool ranges = false;
    // Answer a Range request with 206 and this Content-Range instead, the body
    // still from the offset asked for (a server that gets its ranges wrong).
    std::optional<std::string> contentRange;
    // Send this many body bytes, then hang until the server stops.
    std::optional<std::uint64_t> stallAfter;
    // Wait this long before sending the headers.
    std::chrono::milliseconds delay{0};
    // Send the body one byte at a time, this long apart (a dripping server).
    std::chrono::milliseconds dripEvery{0};
    // Transfer-Encoding: chunked instead of Content-Length.
    bool chunked = false;

    static TestResponse text(std::string body, int status = 200);
    static TestResponse generated(std::uint64_t size);
    // generated(size) that honours ranges.
    static TestResponse ranged(std::uint64_t size);
    static TestResponse redirect(int status, std::string location);
};

struct RecordedRequest {
    std::string method;
    std::string target;  // as sent, still percent-encoded
    std::string path;    // target without the query, percent-decoded
    HeaderList headers;  // in the order received
    int connection = 0;  // 1 for the first connection accepted, 2 for the next...

    // Value of the first header with this name (any case).
    std::optional<std::string> header(const std::string& name) const;
};

// The byte at `offset` of every generated body.
char generatedByte(std::uint64_t offset);
std::string generatedBytes(std::uint64_t size);

class TestHttpServer {
public:
    TestHttpServer();                                             // plain HTTP
    explicit TestHttpServer(const TestCertificate& certificate);  // HTTPS
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>" ("https://localhost:<port>" on Windows)
    std::string baseUrl() const;

    // Answers requests for this decoded path (query ignored).
    void serve(const std::string& path, TestResponse response);
    // Answers "<prefix><relative path>" with the file at dir/<relative path>.
    void serveDirectory(const std::string& prefix, const std::filesystem::path& dir);

    // Called on the server's thread with each request before it is answered
    // (a test changes what is served in the middle of a run).
    void beforeAnswer(std::function<void(const RecordedRequest&)> hook);

    std::vector<RecordedRequest> requests() const;
    // Requests for one decoded path.
    std::vector<RecordedRequest> requestsFor(const std::string& path) const;
    int connectionsAccepted() const;

    // Wakes stalled and delayed responses, closes every connection, joins.
    void stop();

private:
    struct Connection;

    void start(const TestCertificate* certificate);
    void acceptLoop();
    void serveConnection(std::shared_ptr<Connection> connection);
    bool respond(Connection& connection, const RecordedRequest& request);
    std::optional<TestResponse> lookup(const std::string& path, std::filesystem::path& file) const;
    // Waits up to `duration`; false when the server is stopping.
    bool pause(std::chrono::milliseconds duration);

    std::intptr_t listener_ = -1;  // a TestSocket::Handle
    std::uint16_t port_ = 0;       // where clients connect
    std::string host_ = "127.0.0.1";
    bool secure_ = false;
    void* tls_ = nullptr;              // SSL_CTX*
    std::intptr_t frontControl_ = -1;  // Windows: the TLS front's forward, a TestSocket::Handle
    std::thread acceptThread_;

    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    std::function<void(const RecordedRequest&)> beforeAnswer_;
    std::map<std::string, TestResponse> responses_;
    std::vector<std::pair<std::string, std::filesystem::path>> directories_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<std::thread> connectionThreads_;
    int connectionsAccepted_ = 0;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
std::uint16_t unusedLocalPort();
