#pragma once
// What a platform's HTTP stack must provide to HttpSession. The session keeps
// the request steps, the log lines and the policy; a backend only performs the
// steps and reports a numeric error code when one fails.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct HttpBackendSettings {
    bool secure = false;
    std::string host;  // as in the base URL, without brackets around IPv6
    std::uint16_t port = 0;
    std::string userAgent;
    int connectionCount = 1;
    std::chrono::milliseconds connectTimeout{60'000};
    std::chrono::milliseconds receiveTimeout{30'000};
    // A transfer that receives fewer than lowSpeedBytes in lowSpeedTime fails,
    // as a silent one does (a server dripping a byte now and then).
    std::uint64_t lowSpeedBytes = 1024;
    std::chrono::milliseconds lowSpeedTime{30'000};
    std::filesystem::path caFile;  // empty: the system's trust store
};

// One GET request. Destroying it ends the transfer and frees its connection.
class HttpBackendRequest {
public:
    virtual ~HttpBackendRequest() = default;

    // Asks for the body from byte `offset` on ("Range: bytes=<offset>-");
    // called before sendRequest, at most once.
    virtual void requestFrom(std::uint64_t offset) = 0;
    // Connects (or takes a kept-alive connection) and sends the request. False
    // when the connection or the TLS handshake failed before the request went out.
    virtual bool sendRequest(std::uint32_t& error) = 0;
    // Waits for the headers of the final response (redirects followed).
    virtual bool receiveResponse(std::uint32_t& error) = 0;
    // Status of the final response; valid after receiveResponse.
    virtual int statusCode() const = 0;
    // The final response's Content-Range value, empty without one.
    virtual std::string contentRange() const = 0;
    // The final response's Content-Length (64 bits), nullopt without one.
    virtual std::optional<std::uint64_t> contentLength() const = 0;
    // Blocks until body bytes are buffered; 0 at the end of the body.
    virtual bool queryDataAvailable(std::size_t& count, std::uint32_t& error) = 0;
    virtual bool readData(void* buffer, std::size_t capacity, std::size_t& bytesRead, std::uint32_t& error) = 0;
    // As readData, but `data` points at up to `capacity` body bytes where they
    // already are, valid until the next call on this request. A backend that
    // keeps no buffer of its own reads them into `scratch` (`capacity` bytes).
    virtual bool readInPlace(const char*& data, std::size_t capacity, char* scratch, std::size_t& bytesRead,
                             std::uint32_t& error) {
        data = scratch;
        return readData(scratch, capacity, bytesRead, error);
    }
};

// The platform's side of one HttpSession: keeps the connections alive and
// shares them between the threads of the session.
class HttpBackend {
public:
    virtual ~HttpBackend() = default;
    // Prepares a request for an already percent-encoded absolute path; null
    // with an error code when no request can be made.
    virtual std::unique_ptr<HttpBackendRequest> openRequest(const std::string& encodedPath, std::uint32_t& error) = 0;
};

// Whether a request's error code means the server went silent or too slow.
bool httpErrorIsTimeout(std::uint32_t error);
// Whether a request's error code means the server's certificate was refused
// (not trusted, expired, revoked, or for another name).
bool httpErrorIsRefusedCertificate(std::uint32_t error);

// Null when the platform's HTTP stack cannot be initialised, or when it can
// but the connection to the host cannot be made ready (`connectionFailed`
// is then set).
std::unique_ptr<HttpBackend> createHttpBackend(const HttpBackendSettings& settings, bool* connectionFailed = nullptr);
