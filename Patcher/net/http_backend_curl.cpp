// The HTTP backend on libcurl. Each request runs on the caller's thread through
// a multi handle of its own, so the body is pulled chunk by chunk: the write
// callback parks at most one bounded buffer and pauses the transfer while the
// caller has not read it. Connections live in a pool of slots (an easy handle
// with the multi handle whose cache keeps its connection alive), as many as the
// connection count, shared by every thread of the session; DNS answers and TLS
// sessions are shared between the slots.

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "net/http_backend.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr long kMaxRedirects = 10;
constexpr long kReceiveBufferSize = 65536;
// Body bytes parked for the caller before the transfer is paused.
constexpr std::size_t kPendingLimit = 2 * 65536;
constexpr std::chrono::milliseconds kIdlePoll{1000};

std::uint32_t codeOf(CURLcode code) { return static_cast<std::uint32_t>(code); }

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

// DNS cache and TLS sessions shared by all slots of a session.
class CurlShare {
public:
    CurlShare() : share_(curl_share_init()) {
        if (!share_) return;
        curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlShare::lock);
        curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlShare::unlock);
        curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    ~CurlShare() {
        if (share_) curl_share_cleanup(share_);
    }
    CurlShare(const CurlShare&) = delete;
    CurlShare& operator=(const CurlShare&) = delete;

    CURLSH* handle() const { return share_; }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<CurlShare*>(self)->mutexes_[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<CurlShare*>(self)->mutexes_[index(data)].unlock();
    }
    static std::size_t index(curl_lock_data data) {
        const auto i = static_cast<std::size_t>(data);
        return i < CURL_LOCK_DATA_LAST ? i : 0;
    }

    CURLSH* share_;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

struct Slot {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    ~Slot() {
        if (multi) curl_multi_cleanup(multi);
        if (easy) curl_easy_cleanup(easy);
    }
};

// What every request of a session shares; outlives the backend while requests run.
class SessionState {
public:
    explicit SessionState(const HttpBackendSettings& settings) : settings_(settings) {
        std::string host = settings.host;
        if (host.find(':') != std::string::npos) host = "[" + host + "]";
        origin_ = (settings.secure ? "https://" : "http://") + host + ":" + std::to_string(settings.port);
        // Without this curl would send "Accept: */*", which the server never asked for.
        headers_ = curl_slist_append(nullptr, "Accept:");
    }
    ~SessionState() { curl_slist_free_all(headers_); }
    SessionState(const SessionState&) = delete;
    SessionState& operator=(const SessionState&) = delete;

    bool valid() const { return share_.handle() != nullptr && headers_ != nullptr; }
    const HttpBackendSettings& settings() const { return settings_; }
    const std::string& origin() const { return origin_; }

    // Waits for a free slot once the connection count is reached.
    std::unique_ptr<Slot> acquire() {
        std::unique_lock<std::mutex> lock(mutex_);
        available_.wait(lock, [&] { return !idle_.empty() || created_ < settings_.connectionCount; });
        if (!idle_.empty()) {
            std::unique_ptr<Slot> slot = std::move(idle_.back());
            idle_.pop_back();
            return slot;
        }
        ++created_;
        lock.unlock();
        std::unique_ptr<Slot> slot = makeSlot();
        if (!slot) {
            lock.lock();
            --created_;
            available_.notify_one();
        }
        return slot;
    }

    void release(std::unique_ptr<Slot> slot) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            idle_.push_back(std::move(slot));
        }
        available_.notify_one();
    }

private:
    std::unique_ptr<Slot> makeSlot() {
        auto slot = std::make_unique<Slot>();
        slot->easy = curl_easy_init();
        slot->multi = curl_multi_init();
        if (!slot->easy || !slot->multi) return nullptr;
        CURL* easy = slot->easy;
        const char* protocols = settings_.secure ? "https" : "http,https";
        curl_easy_setopt(easy, CURLOPT_SHARE, share_.handle());
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, settings_.userAgent.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
        // A secure session never follows a redirect down to plain http.
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connectTimeout.count()));
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        if (!settings_.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.caFile.c_str());
        return slot;
    }

    HttpBackendSettings settings_;
    CurlShare share_;
    std::string origin_;
    curl_slist* headers_ = nullptr;

    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<Slot>> idle_;
    int created_ = 0;
};

class CurlRequest final : public HttpBackendRequest {
public:
    CurlRequest(std::shared_ptr<SessionState> state, std::unique_ptr<Slot> slot, std::string url)
        : state_(std::move(state)), slot_(std::move(slot)), url_(std::move(url)) {
        pending_.reserve(kPendingLimit);
    }

    ~CurlRequest() override {
        // Removing an unfinished transfer closes its connection; a finished one
        // stays in the slot's cache for the next request.
        if (added_) curl_multi_remove_handle(slot_->multi, slot_->easy);
        state_->release(std::move(slot_));
    }

    CurlRequest(const CurlRequest&) = delete;
    CurlRequest& operator=(const CurlRequest&) = delete;

    bool sendRequest(std::uint32_t& error) override {
        CURL* easy = slot_->easy;
        curl_easy_setopt(easy, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlRequest::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlRequest::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlRequest::onRequestGoingOut);
        curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);
        if (curl_multi_add_handle(slot_->multi, easy) != CURLM_OK) {
            error = codeOf(CURLE_FAILED_INIT);
            return false;
        }
        added_ = true;
        drive([&] { return requestSent_ || headersDone_; });
        if (done_ && !requestSent_ && result_ != CURLE_OK) {
            error = codeOf(result_);
            return false;
        }
        return true;
    }

    bool receiveResponse(std::uint32_t& error) override {
        drive([&] { return headersDone_; });
        if (headersDone_) return true;
        if (result_ != CURLE_OK) {
            error = codeOf(result_);
            return false;
        }
        markFinalHeaders();  // a transfer that ended cleanly had its final headers
        return true;
    }

    int statusCode() const override { return status_; }

    bool queryDataAvailable(std::size_t& count, std::uint32_t& error) override {
        drive([&] { return unread() > 0; });
        count = unread();
        if (count > 0 || result_ == CURLE_OK) return true;
        error = codeOf(result_);
        return false;
    }

    bool readData(void* buffer, std::size_t capacity, std::size_t& bytesRead, std::uint32_t& error) override {
        drive([&] { return unread() > 0; });
        bytesRead = std::min(capacity, unread());
        if (bytesRead == 0) {
            if (result_ == CURLE_OK) return true;
            error = codeOf(result_);
            return false;
        }
        std::memcpy(buffer, pending_.data() + pendingStart_, bytesRead);
        pendingStart_ += bytesRead;
        if (pendingStart_ == pending_.size()) {
            pending_.clear();
            pendingStart_ = 0;
        }
        return true;
    }

private:
    std::size_t unread() const { return pending_.size() - pendingStart_; }

    void finish(CURLcode result) {
        done_ = true;
        result_ = result;
    }

    // Runs the transfer on this thread until `ready` holds or it ends. Only the
    // time spent waiting here counts towards the receive time-out: the caller's
    // own work between two reads never makes the server look stalled.
    template <typename Ready>
    void drive(Ready ready) {
        lastActivity_ = Clock::now();
        while (!done_ && !ready()) {
            if (paused_ && unread() == 0) {
                paused_ = false;
                curl_easy_pause(slot_->easy, CURLPAUSE_CONT);
                if (ready()) break;
            }
            int running = 0;
            if (curl_multi_perform(slot_->multi, &running) != CURLM_OK) {
                finish(CURLE_FAILED_INIT);
                break;
            }
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(slot_->multi, &queued)) {
                if (message->msg == CURLMSG_DONE) finish(message->data.result);
            }
            if (done_ || ready()) break;

            auto wait = kIdlePoll;
            if (requestSent_) {
                const auto silent =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastActivity_);
                const auto limit = state_->settings().receiveTimeout;
                if (silent >= limit) {
                    finish(CURLE_OPERATION_TIMEDOUT);
                    break;
                }
                wait = std::min(wait, limit - silent);
            }
            curl_multi_poll(slot_->multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
        }
    }

    void markFinalHeaders() {
        long code = 0;
        curl_easy_getinfo(slot_->easy, CURLINFO_RESPONSE_CODE, &code);
        status_ = static_cast<int>(code);
        headersDone_ = true;
    }

    // curl follows these itself, unless the target would leave TLS.
    bool willFollow(int status) const {
        const bool redirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (!redirect || location_.empty()) return false;
        const bool toPlainHttp = location_.size() >= 7 && equalsNoCase(location_.substr(0, 7), "http://");
        return !(state_->settings().secure && toPlainHttp);
    }

    void onHeaderLine(std::string_view line) {
        lastActivity_ = Clock::now();
        if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
            location_.clear();
            lineStatus_ = 0;
            const auto space = line.find(' ');
            if (space != std::string_view::npos) {
                for (std::size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
                    lineStatus_ = lineStatus_ * 10 + (line[i] - '0');
                }
            }
            return;
        }
        const std::string_view content = trim(line);
        if (content.empty()) {
            if (lineStatus_ >= 100 && lineStatus_ < 200) return;  // interim response
            if (willFollow(lineStatus_)) return;
            status_ = lineStatus_;
            headersDone_ = true;
            return;
        }
        const auto colon = content.find(':');
        if (colon != std::string_view::npos && equalsNoCase(content.substr(0, colon), "location")) {
            location_ = std::string(trim(content.substr(colon + 1)));
        }
    }

    std::size_t onBodyBytes(const char* data, std::size_t size) {
        lastActivity_ = Clock::now();
        if (!headersDone_) markFinalHeaders();
        if (unread() > 0 && unread() + size > kPendingLimit) {
            paused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (pendingStart_ > 0) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingStart_));
            pendingStart_ = 0;
        }
        pending_.insert(pending_.end(), data, data + size);
        return size;
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
        return static_cast<CurlRequest*>(self)->onBodyBytes(data, size * count);
    }

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        static_cast<CurlRequest*>(self)->onHeaderLine(std::string_view(data, size * count));
        return size * count;
    }

    static int onRequestGoingOut(void* self, char*, char*, int, int) {
        auto* request = static_cast<CurlRequest*>(self);
        request->requestSent_ = true;
        request->lastActivity_ = Clock::now();
        return CURL_PREREQFUNC_OK;
    }

    std::shared_ptr<SessionState> state_;
    std::unique_ptr<Slot> slot_;
    std::string url_;

    bool added_ = false;
    bool requestSent_ = false;
    bool headersDone_ = false;
    bool paused_ = false;
    bool done_ = false;
    CURLcode result_ = CURLE_OK;
    int lineStatus_ = 0;
    int status_ = 0;
    std::string location_;
    Clock::time_point lastActivity_ = Clock::now();

    std::vector<char> pending_;
    std::size_t pendingStart_ = 0;
};

class CurlBackend final : public HttpBackend {
public:
    explicit CurlBackend(std::shared_ptr<SessionState> state) : state_(std::move(state)) {}

    std::unique_ptr<HttpBackendRequest> openRequest(const std::string& encodedPath, std::uint32_t& error) override {
        const std::string url = state_->origin() + encodedPath;

        CURLU* parsed = curl_url();
        if (!parsed) {
            error = codeOf(CURLE_OUT_OF_MEMORY);
            return nullptr;
        }
        const CURLUcode check = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
        curl_url_cleanup(parsed);
        if (check != CURLUE_OK) {
            error = static_cast<std::uint32_t>(check);
            return nullptr;
        }

        std::unique_ptr<Slot> slot = state_->acquire();
        if (!slot) {
            error = codeOf(CURLE_OUT_OF_MEMORY);
            return nullptr;
        }
        return std::make_unique<CurlRequest>(state_, std::move(slot), url);
    }

private:
    std::shared_ptr<SessionState> state_;
};

}  // namespace

std::unique_ptr<HttpBackend> createHttpBackend(const HttpBackendSettings& settings) {
    initialiseCurlOnce();
    auto state = std::make_shared<SessionState>(settings);
    if (!state->valid()) return nullptr;
    return std::make_unique<CurlBackend>(std::move(state));
}
