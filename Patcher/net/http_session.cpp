/*
 * Runs GET requests against one base URL and hands the answers out as streams or as text.
 * connect() splits the URL and creates the backend, and has to succeed before any request does;
 * open() then sends the request, checks the status and wraps the result in an HttpResponse. Bodies
 * flow through HttpResponse::readBody() into a sink supplied by the caller, with the stop token
 * and the rate limit applied between chunks. fetchText() adds a size limit and a deadline on top.
 */
#include "net/http_session.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/text.h"
#include "net/base_url.h"
#include "net/debug_log.h"
#include "net/http_backend.h"
#include "net/rate_limit.h"

namespace {

constexpr const char* kUserAgent = "KorvaleMMO-Patcher/1.0";

// Gives lines such as "SendRequest /files/a.bin err=28".
void logStepFailure(const std::filesystem::path& log, const char* step, std::string_view path, std::uint32_t error) {
    std::string line = step;
    line += ' ';
    line += path;
    line += " err=";
    line += std::to_string(error);
    appendDebugLog(log, line);
}

}  // namespace

HttpSessionOptions sessionOptionsFor(const PatcherContext& context, HttpSessionOptions base, std::stop_token stop) {
    base.connectionCount = context.connections;
    base.debugLogPath = context.debugLogPath();
    // Kilobytes of 1024: 500 gives 512000 bytes per second. The product is formed in 64 bits. With
    // 0 the cap already in base stays.
    if (context.maxDownloadKBps > 0) base.maxBytesPerSecond = std::uint64_t{1024} * context.maxDownloadKBps;
    // A token that can never be stopped does not replace the one in base.
    if (stop.stop_possible()) base.stop = std::move(stop);
    return base;
}

// The rate limit is a plain pointer, so this object does not keep it alive; a capped response must
// not be read after the limit's owners have gone.
HttpResponse::HttpResponse(std::unique_ptr<HttpBackendRequest> request, RateLimit* rateLimit, std::stop_token stop,
                           int status)
    : request_(std::move(request)),
      rateLimit_(rateLimit),
      stop_(std::move(stop)),
      status_(status) {}

std::string HttpResponse::contentRange() const { return request_ ? request_->contentRange() : std::string(); }

std::optional<std::uint64_t> HttpResponse::contentLength() const {
    return request_ ? request_->contentLength() : std::nullopt;
}

HttpResponse::~HttpResponse() = default;

bool HttpResponse::queryDataAvailable(std::size_t& count, std::uint32_t& error) {
    count = 0;
    // After close() the body reads as ended, with zero bytes and no error.
    if (!request_) return true;
    return request_->queryDataAvailable(count, error);
}

bool HttpResponse::readData(void* buffer, std::size_t capacity, std::size_t& bytesRead, std::uint32_t& error) {
    bytesRead = 0;
    if (!request_) return true;
    return request_->readData(buffer, capacity, bytesRead, error);
}

// Destroys the request, which for the curl backend gives its slot back to the pool. Closing twice
// does no harm.
void HttpResponse::close() { request_.reset(); }

// Pulls the body chunk by chunk into the sink until it ends, the limit is reached, the sink
// refuses or a stop is asked for. When the body simply ends, read.end keeps the value BodyRead
// starts with. read.bytes counts only what the sink accepted.
BodyRead HttpResponse::readBody(const BodySink& sink, std::uint64_t limit, std::size_t chunkSize) {
    BodyRead read;
    // No single chunk may be larger than the rate limit wants to account for at once.
    if (rateLimit_) chunkSize = std::min(chunkSize, rateLimit_->chunkLimit());
    std::vector<char> buffer(chunkSize);
    const auto stopped = [this] { return stop_.stop_requested(); };
    while (read.bytes < limit) {
        if (stopped()) {
            read.end = BodyRead::End::Stopped;
            return read;
        }
        std::size_t available = 0;
        if (!queryDataAvailable(available, read.error)) {
            read.end = BodyRead::End::QueryFailed;
            return read;
        }
        if (available == 0) return read;
        std::size_t wanted = std::min(available, chunkSize);
        // Cuts the last chunk to fit: with a limit of 100 and 90 bytes read, 64 available bytes
        // become 10. The cast cannot lose anything, as the value is below wanted.
        if (limit - read.bytes < wanted) wanted = static_cast<std::size_t>(limit - read.bytes);
        std::size_t bytesRead = 0;
        // A backend may point data at its own memory instead of filling the buffer, so the sink
        // has to use data, and only during the call.
        const char* data = buffer.data();
        if (request_ && !request_->readInPlace(data, wanted, buffer.data(), bytesRead, read.error)) {
            read.end = BodyRead::End::ReadFailed;
            return read;
        }
        if (bytesRead == 0) return read;
        if (!sink(data, bytesRead)) {
            read.end = BodyRead::End::SinkRefused;
            return read;
        }
        read.bytes += bytesRead;
        // Paid for after delivery, so when the wait is cut short the bytes are already with the
        // sink and counted.
        if (rateLimit_ && !rateLimit_->pace(bytesRead, stop_, paced_)) {
            read.end = BodyRead::End::Stopped;
            return read;
        }
    }
    read.end = BodyRead::End::LimitReached;
    return read;
}

HttpSession::HttpSession(HttpSessionOptions options) : options_(std::move(options)) {
    // A shared limit takes precedence over the session's own figure, so sessions given the same
    // one draw on a single allowance. With neither, rateLimit_ stays null and nothing is paced.
    if (options_.sharedRateLimit)
        rateLimit_ = options_.sharedRateLimit;
    else if (options_.maxBytesPerSecond > 0)
        rateLimit_ = std::make_shared<RateLimit>(options_.maxBytesPerSecond,
                                                 options_.rateClock ? *options_.rateClock : systemRateClock());
}

HttpSession::~HttpSession() { close(); }

ConnectFailure HttpSession::connect(const std::string& baseUrl) {
    BaseUrlParts parts;
    // Returns before any member changes, so a bad URL leaves an earlier connection as it was.
    if (!splitBaseUrl(baseUrl, parts)) return ConnectFailure::InvalidUrl;
    secure_ = parts.secure;
    host_ = parts.host;
    port_ = parts.port;
    pathPrefix_ = parts.pathPrefix;

    HttpBackendSettings settings;
    settings.secure = secure_;
    settings.host = host_;
    settings.port = port_;
    settings.userAgent = kUserAgent;
    settings.connectionCount = options_.connectionCount;
    // At least one connection, whatever the options say; with none, no request could run.
    if (settings.connectionCount < 1) settings.connectionCount = 1;
    settings.connectTimeout = options_.connectTimeout;
    settings.receiveTimeout = options_.receiveTimeout;
    settings.lowSpeedBytes = options_.lowSpeedBytes;
    settings.lowSpeedTime = options_.lowSpeedTime;
    settings.caFile = options_.caFile;
    bool connectionFailed = false;
    backend_ = createHttpBackend(settings, &connectionFailed);
    if (backend_) return ConnectFailure::None;
    return connectionFailed ? ConnectFailure::NoConnection : ConnectFailure::NoHttpStack;
}

// Later requests find no backend and fail at "OpenRequest" until connect() is called again. The
// options and the rate limit are kept.
void HttpSession::close() {
    backend_.reset();
    host_.clear();
    pathPrefix_.clear();
}

std::unique_ptr<HttpResponse> HttpSession::openGet(std::string_view path, TransferFailure* failure) const {
    return open(path, 0, failure);
}

std::unique_ptr<HttpResponse> HttpSession::openGetFrom(std::string_view path, std::uint64_t offset,
                                                       TransferFailure* failure) const {
    return open(path, offset, failure);
}

std::unique_ptr<HttpResponse> HttpSession::open(std::string_view requestPath, std::uint64_t offset,
                                                TransferFailure* failure, Pace pace) const {
    // The logs name what was asked for on the server, prefix included.
    const std::string fullPath = pathPrefix_ + std::string(requestPath);
    const std::string_view path = fullPath;
    TransferFailure ignored;
    // Lets the rest write the reason without asking each time whether the caller wants it.
    TransferFailure& why = failure ? *failure : ignored;
    // Interrupted is the starting assumption; the branches below replace it where they know
    // better.
    why = TransferFailure{TransferFailure::Cause::Interrupted, 0, {}};
    // Logs the failed step, sorts the error into a cause and returns null, so each step below can
    // fail in one line.
    const auto broken = [&](const char* step, std::uint32_t error) {
        logStepFailure(options_.debugLogPath, step, path, error);
        if (httpErrorIsTimeout(error)) why.cause = TransferFailure::Cause::Silent;
        if (httpErrorIsRefusedCertificate(error)) why.cause = TransferFailure::Cause::CertificateRefused;
        return nullptr;
    };
    if (stopRequested()) {
        std::string line = "Stopped ";
        line += path;
        appendDebugLog(options_.debugLogPath, line);
        why.cause = TransferFailure::Cause::Stopped;
        return nullptr;
    }
    // Only the request uses the encoded form; the log lines keep the readable path.
    const std::string encoded = urlEncodePath(path);
    std::uint32_t error = 0;
    if (!backend_) return broken("OpenRequest", error);
    std::unique_ptr<HttpBackendRequest> request = backend_->openRequest(encoded, error);
    if (!request) return broken("OpenRequest", error);
    if (offset > 0) request->requestFrom(offset);
    if (!request->sendRequest(error)) return broken("SendRequest", error);
    if (!request->receiveResponse(error)) return broken("ReceiveResponse", error);
    const int status = request->statusCode();
    // 206 is accepted only if an offset was asked for. 200 is accepted even then: the server
    // ignored the range and sends the whole file, so a resuming caller must look at the status
    // before appending.
    if (status != 200 && !(offset > 0 && status == 206)) {
        std::string line = "Status ";
        line += std::to_string(status);
        line += ' ';
        line += path;
        appendDebugLog(options_.debugLogPath, line);
        why = TransferFailure{TransferFailure::Cause::Status, status, {}};
        return nullptr;
    }
    why = TransferFailure{};
    RateLimit* const rateLimit = pace == Pace::Capped ? rateLimit_.get() : nullptr;
    return std::make_unique<HttpResponse>(std::move(request), rateLimit, options_.stop, status);
}

HttpSession::TextFetch HttpSession::fetchText(std::string_view path, std::string& body, std::uint64_t maxBytes,
                                              TransferFailure* failure, Pace pace) const {
    const auto deadline = std::chrono::steady_clock::now() + options_.textDeadline;
    std::unique_ptr<HttpResponse> response;
    // The test for null is needed because this lambda is created before the response exists. With
    // a deadline of 30 s and 12 s spent waiting on the rate cap, it turns true at 42 s.
    const auto late = [&] {
        // The waits of the rate cap are the session's own doing, not the server's.
        const auto paced = response ? response->pacedTime() : std::chrono::nanoseconds(0);
        if (std::chrono::steady_clock::now() < deadline + paced) return false;
        std::string line = "Deadline ";
        line += path;
        appendDebugLog(options_.debugLogPath, line);
        return true;
    };
    response = open(path, 0, failure, pace);
    if (!response) return TextFetch::Failed;
    // Cleared only after the request succeeded, so Failed leaves the caller's text alone. The
    // other results may leave a partial text in it.
    body.clear();
    if (late()) return TextFetch::TooSlow;
    bool tooLarge = false;
    bool tooSlow = false;
    // A body of announced length goes straight into `body`, reserved once (the
    // room is only taken up as the bytes come, so a false length costs none).
    // Any other is gathered in pieces and joined at the end: a string grown by
    // doubling would hold up to twice a large manifest for as long as it is kept.
    constexpr std::size_t kPiece = 1 << 20;
    constexpr std::uint64_t kDirectMax = 256u << 20;
    const std::optional<std::uint64_t> announced = response->contentLength();
    // Lengths over maxBytes or 256 MiB reserve nothing, since the number is only the server's
    // claim.
    if (announced && *announced <= std::min(maxBytes, kDirectMax)) body.reserve(static_cast<std::size_t>(*announced));
    std::vector<std::string> pieces;
    std::uint64_t received = 0;
    const BodyRead read = response->readBody(
        [&](const char* data, std::size_t size) {
            // received never exceeds maxBytes, so the subtraction cannot wrap.
            if (size > maxBytes - received) {
                tooLarge = true;
                return false;
            }
            if (late()) {
                tooSlow = true;
                return false;
            }
            // Direct appending stops for good once a piece exists; otherwise later bytes would
            // land ahead of earlier ones.
            if (pieces.empty() && body.capacity() - body.size() >= size) {
                body.append(data, size);
                received += size;
                return true;
            }
            // A chunk is never split. If a piece of 1048576 holds 1000000 bytes, 48576 are free,
            // so a chunk of 60000 starts a new piece.
            if (pieces.empty() || pieces.back().capacity() - pieces.back().size() < size) {
                pieces.emplace_back();
                pieces.back().reserve(std::max(kPiece, size));
            }
            pieces.back().append(data, size);
            received += size;
            return true;
        },
        HttpResponse::kNoLimit, kPiece);
    // received includes bytes that went straight into the body, so this is the full final size and
    // the joining does not reallocate.
    if (!pieces.empty()) body.reserve(static_cast<std::size_t>(received));
    for (std::string& piece : pieces) {
        body += piece;
        // Swapping with an empty string frees the piece at once, which clear() would not, so
        // memory falls while the body fills.
        std::string().swap(piece);
    }
    if (tooLarge) {
        std::string line = "SizeLimit ";
        line += path;
        line += " limit=" + std::to_string(maxBytes);
        appendDebugLog(options_.debugLogPath, line);
        return TextFetch::TooLarge;
    }
    if (tooSlow) return TextFetch::TooSlow;
    if (read.end == BodyRead::End::Complete) return TextFetch::Received;
    // A body that broke off after the deadline counts as too slow rather than broken.
    return late() ? TextFetch::TooSlow : TextFetch::Broken;
}

bool HttpSession::getText(std::string_view path, std::string& body) const {
    // Gathered apart from body, which therefore keeps its old value whenever false is returned.
    std::string received;
    const TextFetch result = fetchText(path, received, kNoSizeLimit);
    // A body that broke off is passed on as well, so true does not promise a complete text;
    // callers who need to know the difference use fetchText().
    if (result != TextFetch::Received && result != TextFetch::Broken) return false;
    body = std::move(received);
    return true;
}
