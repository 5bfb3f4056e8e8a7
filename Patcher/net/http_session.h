#pragma once
// The patch server client: one session per run, bound to the host and port of
// the base URL, issuing GET requests (whole or from an offset) for absolute
// request paths. Any
// number of threads may issue requests on one connected session at once.
// Failures are told by a ConnectFailure, a TransferFailure or a TextFetch;
// the detail goes to the debug log. Writing a body to disk is the caller's:
// readBody hands it to a sink.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <stop_token>
#include <string_view>

#include "core/patcher_context.h"

class HttpBackend;
class HttpBackendRequest;
class RateClock;
class RateLimit;

struct HttpSessionOptions {
    // Time allowed to open a connection (TLS handshake included).
    std::chrono::milliseconds connectTimeout{60'000};
    // Time allowed without a single byte from the server once the request went
    // out; the transfer then fails.
    std::chrono::milliseconds receiveTimeout{30'000};
    // Fewer than lowSpeedBytes received in lowSpeedTime fail the transfer too:
    // a server that drips a byte now and then is as good as a silent one.
    std::uint64_t lowSpeedBytes = 1024;
    std::chrono::milliseconds lowSpeedTime{30'000};
    // Time allowed for the whole of a text fetch (the manifest, the news), from
    // the request to the last byte, not counting the waits of the rate cap;
    // checked as the body arrives.
    std::chrono::milliseconds textDeadline{60'000};
    // Extra trust anchors (PEM file) instead of the system's store; empty in the
    // product, set by tests that serve TLS with a certificate of their own.
    std::filesystem::path caFile;
    // Simultaneous connections to the server.
    int connectionCount = 4;
    // Where transfer failures are appended; empty logs nothing.
    std::filesystem::path debugLogPath;
    // Cap on the body bytes of all the session's transfers together (bar
    // those fetched Pace::Uncapped), per second; 0 for none.
    std::uint64_t maxBytesPerSecond = 0;
    // The cap's clock; null for the real one.
    RateClock* rateClock = nullptr;
    // Another session's cap to keep to instead of one of its own (the mirrors
    // of a run share the run's cap); null: maxBytesPerSecond decides.
    std::shared_ptr<RateLimit> sharedRateLimit;
    // Once requested, every transfer of the session ends at its next chunk (a
    // body read then ends as Stopped); a default token never stops.
    std::stop_token stop;
};

// The options of a session of `context`: its connection count, debug log,
// download rate cap, and `stop`.
HttpSessionOptions sessionOptionsFor(const PatcherContext& context, HttpSessionOptions base = {},
                                     std::stop_token stop = {});

// Receives a body chunk by chunk; false stops the read (the chunk could not be kept).
using BodySink = std::function<bool(const char* data, std::size_t size)>;

// How a body read ended, with the count of bytes handed to the sink.
struct BodyRead {
    enum class End {
        Complete,      // the whole body arrived
        LimitReached,  // `limit` bytes arrived; the rest was not read
        QueryFailed,   // the body broke off while waiting for bytes
        ReadFailed,    // the body broke off while reading them
        SinkRefused,   // the sink could not keep a chunk
        Stopped,       // the session's stop flag was raised
    };
    End end = End::Complete;
    std::uint64_t bytes = 0;
    std::uint32_t error = 0;  // the backend's code when the body broke off
};

// Why a request or a download gave nothing usable: the kind, with the status
// the server answered or the folder that could not be written. The session
// tells Interrupted, Silent, Status, Stopped and CertificateRefused; whoever
// writes the body to disk tells the rest.
struct TransferFailure {
    enum class Cause {
        None,
        Interrupted,   // no connection, or the body broke off
        Silent,        // the server stopped sending (time-out, or too slow)
        Status,        // the server answered `status` instead of the body
        Stopped,       // the run is being stopped (the launcher closes, Ctrl-C)
        DiskFull,      // the disk had no room for the file
        NotWritable,   // the file could not be created or written in `folder`
        WriteRefused,  // `folder` refuses the player's writes (its rights, the system's protection)
        FileInUse,     // another program holds the file open (in `folder`)
        WrongContent,  // the body is not the file announced (digest or size)
        // The TLS handshake failed on the server's certificate (not trusted,
        // expired, or for another name).
        CertificateRefused,
    };
    Cause cause = Cause::None;
    int status = 0;
    std::filesystem::path folder;
};

// The open response of a request whose status was 200 (or 206 for a request
// of the rest of a body). The body is read chunk by chunk; the response
// closes itself when destroyed.
class HttpResponse {
public:
    static constexpr std::uint64_t kNoLimit = UINT64_MAX;

    // Reads the body into `sink` in chunks of at most `chunkSize` bytes, never
    // more than `limit` bytes in all, at the pace of the session's rate cap.
    BodyRead readBody(const BodySink& sink, std::uint64_t limit = kNoLimit, std::size_t chunkSize = 8192);

    // `rateLimit` and `stop` belong to the session; `rateLimit` may be null.
    explicit HttpResponse(std::unique_ptr<HttpBackendRequest> request, RateLimit* rateLimit = nullptr,
                          std::stop_token stop = {}, int status = 200);
    ~HttpResponse();
    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;

    // Waits until body bytes are available and gives their count; 0 at the end
    // of the body. False with the backend's error code when the body broke off.
    bool queryDataAvailable(std::size_t& count, std::uint32_t& error);
    // Reads up to `capacity` bytes; `bytesRead` is 0 at the end of the body.
    // False with the backend's error code when the read failed.
    bool readData(void* buffer, std::size_t capacity, std::size_t& bytesRead, std::uint32_t& error);
    // Ends the request early or after its body; called by the destructor too.
    void close();
    // How long readBody has waited on the session's rate cap so far.
    std::chrono::nanoseconds pacedTime() const { return paced_; }

    int status() const { return status_; }
    // The Content-Range header of a 206 answer, empty without one.
    std::string contentRange() const;
    // The announced length of the body, nullopt when the server gave none.
    std::optional<std::uint64_t> contentLength() const;

private:
    std::unique_ptr<HttpBackendRequest> request_;
    RateLimit* rateLimit_;
    std::stop_token stop_;
    std::chrono::nanoseconds paced_{0};
    int status_ = 200;
};

// Why connect left the session unbound.
enum class ConnectFailure {
    None,          // bound: requests may be issued
    InvalidUrl,    // the base URL is not an http or https URL with a host
    NoHttpStack,   // the platform's HTTP stack could not be initialised
    NoConnection,  // it could, but not the connection to the host
};

class HttpSession {
public:
    static constexpr std::uint64_t kNoSizeLimit = ~std::uint64_t{0};

    explicit HttpSession(HttpSessionOptions options = {});
    ~HttpSession();
    HttpSession(const HttpSession&) = delete;
    HttpSession& operator=(const HttpSession&) = delete;

    // Binds the session to the host and port of `baseUrl` (http or https; its
    // query and user information are ignored). Its path, if any, is put before
    // every request path. No traffic happens yet.
    [[nodiscard]] ConnectFailure connect(const std::string& baseUrl);
    // Closes whatever connect opened. No request may be in progress.
    void close();

    // GET of an absolute request path ("/patch/version.json"), percent-encoded
    // on the wire. Returns the open response when the final status was 200,
    // otherwise null after logging the cause. An open response holds one of the
    // session's connections; when all are held, the request waits for one.
    // `failure`, when given, receives why no response was returned.
    std::unique_ptr<HttpResponse> openGet(std::string_view path, TransferFailure* failure = nullptr) const;
    // The same with "Range: bytes=<offset>-": the open response when the final
    // status was 206 or 200 (a server that ignores ranges sends the whole body).
    std::unique_ptr<HttpResponse> openGetFrom(std::string_view path, std::uint64_t offset,
                                              TransferFailure* failure = nullptr) const;

    // Whether a transfer keeps to the session's rate cap. The release's
    // metadata (the manifest and its signature) does not: nothing else can
    // start before it, and at a low cap a large manifest would hold the run
    // for minutes.
    enum class Pace { Capped, Uncapped };

    enum class TextFetch {
        Received,  // the whole body
        Broken,    // the part of the body that arrived before it broke off
        Failed,    // no response of status 200; `body` untouched
        TooLarge,  // the body passed the size limit
        TooSlow,   // the body was not complete within the text deadline
    };
    // The whole body into `body`, of at most `maxBytes` bytes, within the text
    // deadline. Received and Broken leave what arrived in `body`. `failure`,
    // when given, receives why a fetch Failed.
    TextFetch fetchText(std::string_view path, std::string& body, std::uint64_t maxBytes,
                        TransferFailure* failure = nullptr, Pace pace = Pace::Capped) const;

    // The whole body into `body`, without a size limit. False when the request
    // failed (`body` is then untouched) or passed the text deadline; a body
    // that breaks off still gives true with the part received.
    bool getText(std::string_view path, std::string& body) const;

    bool secure() const { return secure_; }
    // The cap every transfer of the session keeps to; null without one.
    const std::shared_ptr<RateLimit>& rateLimit() const { return rateLimit_; }
    // True once the stop of the session's options was requested.
    bool stopRequested() const { return options_.stop.stop_requested(); }
    // Where this session's transfer failures are logged (empty: nowhere).
    const std::filesystem::path& debugLogPath() const { return options_.debugLogPath; }
    const std::string& host() const { return host_; }
    // The base URL's path put before every request path ("" for none).
    const std::string& pathPrefix() const { return pathPrefix_; }
    std::uint16_t port() const { return port_; }

private:
    std::unique_ptr<HttpResponse> open(std::string_view path, std::uint64_t offset, TransferFailure* failure,
                                       Pace pace = Pace::Capped) const;

    HttpSessionOptions options_;
    std::unique_ptr<HttpBackend> backend_;
    std::shared_ptr<RateLimit> rateLimit_;  // shared by every transfer of the session
    bool secure_ = false;
    std::string host_;
    std::uint16_t port_ = 0;
    std::string pathPrefix_;
};
