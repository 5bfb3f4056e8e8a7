// The HTTP backend on WinHTTP, in synchronous mode. One session handle and one
// connection handle per HttpSession; WinHTTP keeps the connections alive and
// lets as many run at once as the connection count allows. Each request is one
// request handle, used by one thread.

#include <windows.h>
#include <winhttp.h>

#include <cwchar>
#include <optional>
#include <string>

#include "core/text.h"
#include "net/http_backend.h"
#include "net/low_speed_rule.h"

namespace {

std::wstring wide(std::string_view text) {
    const WideString converted = utf8ToWide(text);
    return std::wstring(converted.begin(), converted.end());
}

DWORD milliseconds(std::chrono::milliseconds duration) {
    const auto count = duration.count();
    if (count <= 0) return 0;
    return count > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<DWORD>(count);
}

std::uint32_t lastError() { return static_cast<std::uint32_t>(GetLastError()); }

// A WinHTTP handle closed with its owner.
class InternetHandle {
public:
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
    ~InternetHandle() { reset(); }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;

    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset(HINTERNET handle = nullptr) {
        if (handle_) WinHttpCloseHandle(handle_);
        handle_ = handle;
    }

private:
    HINTERNET handle_ = nullptr;
};

class WinHttpRequest final : public HttpBackendRequest {
public:
    WinHttpRequest(HINTERNET request, const HttpBackendSettings& settings)
        : request_(request),
          lowSpeed_(settings.lowSpeedBytes, settings.lowSpeedTime) {}

    void requestFrom(std::uint64_t offset) override { range_ = L"Range: bytes=" + std::to_wstring(offset) + L"-"; }

    bool sendRequest(std::uint32_t& error) override {
        const wchar_t* headers = range_.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : range_.c_str();
        const DWORD headersLength = range_.empty() ? 0 : static_cast<DWORD>(range_.size());
        if (WinHttpSendRequest(request_.get(), headers, headersLength, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) return true;
        error = lastError();
        return false;
    }

    bool receiveResponse(std::uint32_t& error) override {
        if (!WinHttpReceiveResponse(request_.get(), nullptr)) {
            error = lastError();
            return false;
        }
        // As text: Wine knows no 64-bit number flag.
        wchar_t length[32] = {};
        DWORD size = sizeof length;
        if (WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, length,
                                &size, WINHTTP_NO_HEADER_INDEX)) {
            wchar_t* end = nullptr;
            const unsigned long long value = wcstoull(length, &end, 10);
            if (end != length && *end == L'\0') announcedLength_ = value;
        }
        lowSpeed_.start(LowSpeedRule::Clock::now());
        return true;
    }

    int statusCode() const override {
        DWORD status = 0;
        DWORD size = sizeof status;
        WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
        return static_cast<int>(status);
    }

    std::optional<std::uint64_t> contentLength() const override { return announcedLength_; }

    std::string contentRange() const override {
        wchar_t value[128] = {};
        DWORD size = sizeof value;
        if (!WinHttpQueryHeaders(request_.get(), WINHTTP_QUERY_CONTENT_RANGE, WINHTTP_HEADER_NAME_BY_INDEX, value,
                                 &size, WINHTTP_NO_HEADER_INDEX))
            return {};
        // The header is ASCII; anything else makes it unusable, which the caller sees.
        std::string text;
        for (const wchar_t* c = value; *c; ++c) text += *c < 0x80 ? static_cast<char>(*c) : '?';
        return text;
    }

    bool queryDataAvailable(std::size_t& count, std::uint32_t& error) override {
        // The whole announced body is here: that is its end, without asking
        // (Wine's WinHTTP can wait on a kept-alive connection for bytes that
        // will never come).
        if (announcedLength_ && received_ >= *announcedLength_) {
            count = 0;
            return true;
        }
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request_.get(), &available)) {
            error = lastError();
            return false;
        }
        // WinHTTP only knows silence; a server dripping bytes is measured here.
        if (lowSpeed_.tooSlow(LowSpeedRule::Clock::now())) {
            error = ERROR_WINHTTP_TIMEOUT;
            return false;
        }
        // A connection closed before the announced length is a broken body,
        // not its end (Wine's WinHTTP reports it as the end).
        if (available == 0 && announcedLength_ && received_ < *announcedLength_) {
            error = ERROR_WINHTTP_CONNECTION_ERROR;
            return false;
        }
        count = available;
        return true;
    }

    bool readData(void* buffer, std::size_t capacity, std::size_t& bytesRead, std::uint32_t& error) override {
        const DWORD wanted = capacity > 0x7FFFFFFF ? 0x7FFFFFFFu : static_cast<DWORD>(capacity);
        DWORD read = 0;
        if (!WinHttpReadData(request_.get(), buffer, wanted, &read)) {
            error = lastError();
            return false;
        }
        bytesRead = read;
        received_ += read;
        lowSpeed_.received(read);
        return true;
    }

private:
    InternetHandle request_;
    std::wstring range_;                            // the Range header line, empty for the whole body
    std::optional<std::uint64_t> announcedLength_;  // Content-Length, when the response has one
    std::uint64_t received_ = 0;
    LowSpeedRule lowSpeed_;
};

class WinHttpBackend final : public HttpBackend {
public:
    bool open(const HttpBackendSettings& settings) {
        secure_ = settings.secure;
        settings_ = settings;
        session_.reset(WinHttpOpen(wide(settings.userAgent).c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session_) return false;

        DWORD connections = static_cast<DWORD>(settings.connectionCount);
        WinHttpSetOption(session_.get(), WINHTTP_OPTION_MAX_CONNS_PER_SERVER, &connections, sizeof connections);
        WinHttpSetOption(session_.get(), WINHTTP_OPTION_MAX_CONNS_PER_1_0_SERVER, &connections, sizeof connections);

        // A server that accepts and then stays silent must not hang a worker.
        // Windows applies the receive time-out to the response headers too;
        // Wine needs the response time-out for them.
        const DWORD connect = milliseconds(settings.connectTimeout);
        DWORD receive = milliseconds(settings.receiveTimeout);
        WinHttpSetTimeouts(session_.get(), 0, static_cast<int>(connect), static_cast<int>(receive),
                           static_cast<int>(receive));
        WinHttpSetOption(session_.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &receive, sizeof receive);

        connection_.reset(WinHttpConnect(session_.get(), wide(settings.host).c_str(), settings.port, 0));
        return static_cast<bool>(connection_);
    }

    bool sessionOpened() const { return static_cast<bool>(session_); }

    std::unique_ptr<HttpBackendRequest> openRequest(const std::string& encodedPath, std::uint32_t& error) override {
        HINTERNET request =
            WinHttpOpenRequest(connection_.get(), L"GET", wide(encodedPath).c_str(), nullptr, WINHTTP_NO_REFERER,
                               WINHTTP_DEFAULT_ACCEPT_TYPES, secure_ ? WINHTTP_FLAG_SECURE : 0);
        if (!request) {
            error = lastError();
            return nullptr;
        }
        return std::make_unique<WinHttpRequest>(request, settings_);
    }

    ~WinHttpBackend() override {
        connection_.reset();
        session_.reset();
    }

private:
    InternetHandle session_;
    InternetHandle connection_;
    bool secure_ = false;
    HttpBackendSettings settings_;
};

}  // namespace

// Wine passes on Winsock's own time-out code where Windows says ERROR_WINHTTP_TIMEOUT.
bool httpErrorIsTimeout(std::uint32_t error) { return error == ERROR_WINHTTP_TIMEOUT || error == WSAETIMEDOUT; }

// Windows fails the send with ERROR_WINHTTP_SECURE_FAILURE (or one of the
// precise codes); Wine reports ERROR_WINHTTP_SECURE_CHANNEL_ERROR for a
// refused certificate, which Windows also gives when the handshake fails
// for another reason.
bool httpErrorIsRefusedCertificate(std::uint32_t error) {
    for (const DWORD refused :
         {ERROR_WINHTTP_SECURE_FAILURE, ERROR_WINHTTP_SECURE_INVALID_CA, ERROR_WINHTTP_SECURE_CERT_CN_INVALID,
          ERROR_WINHTTP_SECURE_CERT_DATE_INVALID, ERROR_WINHTTP_SECURE_INVALID_CERT, ERROR_WINHTTP_SECURE_CERT_REVOKED,
          ERROR_WINHTTP_SECURE_CERT_REV_FAILED, ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE,
          ERROR_WINHTTP_SECURE_CHANNEL_ERROR})
        if (error == refused) return true;
    return false;
}

// The session trusts the system's certificate store only; `caFile` (extra
// trust anchors for tests) has no counterpart here.
std::unique_ptr<HttpBackend> createHttpBackend(const HttpBackendSettings& settings, bool* connectionFailed) {
    auto backend = std::make_unique<WinHttpBackend>();
    if (!backend->open(settings)) {
        if (connectionFailed) *connectionFailed = backend->sessionOpened();
        return nullptr;
    }
    return backend;
}
