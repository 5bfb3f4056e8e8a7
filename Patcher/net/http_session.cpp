#include "net/http_session.h"

#include <string>

#include "core/text.h"
#include "net/base_url.h"
#include "net/debug_log.h"
#include "net/http_backend.h"

namespace {

constexpr const char* kUserAgent = "KorvaleMMO-Patcher/1.0";
constexpr std::size_t kTextReadBuffer = 8192;

void logStepFailure(const std::filesystem::path& log, const char* step, std::string_view path,
                    std::uint32_t error) {
    std::string line = step;
    line += ' ';
    line += path;
    line += " err=";
    line += std::to_string(error);
    appendDebugLog(log, line);
}

}  // namespace

HttpSessionOptions sessionOptionsFor(const PatcherContext& context, HttpSessionOptions base) {
    base.connectionCount = context.connections;
    base.debugLogPath = context.debugLogPath();
    return base;
}

HttpResponse::HttpResponse(std::unique_ptr<HttpBackendRequest> request) : request_(std::move(request)) {}

HttpResponse::~HttpResponse() = default;

bool HttpResponse::queryDataAvailable(std::size_t& count, std::uint32_t& error) {
    count = 0;
    if (!request_) return true;
    return request_->queryDataAvailable(count, error);
}

bool HttpResponse::readData(void* buffer, std::size_t capacity, std::size_t& bytesRead,
                            std::uint32_t& error) {
    bytesRead = 0;
    if (!request_) return true;
    return request_->readData(buffer, capacity, bytesRead, error);
}

void HttpResponse::close() { request_.reset(); }

HttpSession::HttpSession(HttpSessionOptions options) : options_(std::move(options)) {}

HttpSession::~HttpSession() { close(); }

bool HttpSession::connect(const std::string& baseUrl, std::string& error) {
    BaseUrlParts parts;
    if (!splitBaseUrl(baseUrl, parts)) {
        error = "URL de patch invalide: " + baseUrl;
        return false;
    }
    secure_ = parts.secure;
    host_ = parts.host;
    port_ = parts.port;

    HttpBackendSettings settings;
    settings.secure = secure_;
    settings.host = host_;
    settings.port = port_;
    settings.userAgent = kUserAgent;
    settings.connectionCount = options_.connectionCount;
    if (settings.connectionCount < 1) settings.connectionCount = 1;
    settings.connectTimeout = options_.connectTimeout;
    settings.receiveTimeout = options_.receiveTimeout;
    settings.caFile = options_.caFile;
    backend_ = createHttpBackend(settings);
    if (!backend_) {
        error = "WinHttpOpen a echoue";
        return false;
    }
    return true;
}

void HttpSession::close() {
    backend_.reset();
    host_.clear();
}

std::unique_ptr<HttpResponse> HttpSession::openGet(std::string_view path) const {
    const std::string encoded = urlEncodePath(path);
    std::uint32_t error = 0;
    if (!backend_) {
        logStepFailure(options_.debugLogPath, "OpenRequest", path, error);
        return nullptr;
    }
    std::unique_ptr<HttpBackendRequest> request = backend_->openRequest(encoded, error);
    if (!request) {
        logStepFailure(options_.debugLogPath, "OpenRequest", path, error);
        return nullptr;
    }
    if (!request->sendRequest(error)) {
        logStepFailure(options_.debugLogPath, "SendRequest", path, error);
        return nullptr;
    }
    if (!request->receiveResponse(error)) {
        logStepFailure(options_.debugLogPath, "ReceiveResponse", path, error);
        return nullptr;
    }
    const int status = request->statusCode();
    if (status != 200) {
        std::string line = "Status ";
        line += std::to_string(status);
        line += ' ';
        line += path;
        appendDebugLog(options_.debugLogPath, line);
        return nullptr;
    }
    return std::make_unique<HttpResponse>(std::move(request));
}

bool HttpSession::getText(std::string_view path, std::string& body) const {
    std::unique_ptr<HttpResponse> response = openGet(path);
    if (!response) return false;
    body.clear();
    char buffer[kTextReadBuffer];
    for (;;) {
        std::size_t available = 0;
        std::uint32_t error = 0;
        if (!response->queryDataAvailable(available, error) || available == 0) break;
        std::size_t bytesRead = 0;
        const std::size_t wanted = available < sizeof buffer ? available : sizeof buffer;
        if (!response->readData(buffer, wanted, bytesRead, error)) break;
        body.append(buffer, bytesRead);
    }
    return true;
}
