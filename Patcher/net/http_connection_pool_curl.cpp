/*
 * Hands out curl slots to threads and takes them back for reuse, creating them on demand up to the
 * connection count. The mutex guards the idle list and the created count, and the condition
 * variable wakes a waiting thread when either allows progress. Options are set once per slot, when
 * it is made.
 */
#include "net/http_connection_pool_curl.h"

namespace {

constexpr long kMaxRedirects = 10;
constexpr long kReceiveBufferSize = 65536;

}  // namespace

CurlConnectionPool::CurlConnectionPool(const HttpBackendSettings& settings) : settings_(settings) {
    std::string host = settings.host;
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    origin_ = (settings.secure ? "https://" : "http://") + host + ":" + std::to_string(settings.port);
    // Without this curl would send "Accept: */*", which the server never asked for.
    headers_ = curl_slist_append(nullptr, "Accept:");
}

std::unique_ptr<CurlSlot> CurlConnectionPool::acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    available_.wait(lock, [&] { return !idle_.empty() || created_ < settings_.connectionCount; });
    if (!idle_.empty()) {
        // The slot released last goes out first, as its connection is the likeliest to be still
        // open.
        std::unique_ptr<CurlSlot> slot = std::move(idle_.back());
        idle_.pop_back();
        return slot;
    }
    // The place is reserved before unlocking, so other threads cannot exceed the limit while this
    // one builds its slot without holding the mutex.
    ++created_;
    lock.unlock();
    std::unique_ptr<CurlSlot> slot = makeSlot();
    if (!slot) {
        // Gives the reservation back and wakes one waiter, which may then try to make a slot
        // itself.
        lock.lock();
        --created_;
        available_.notify_one();
    }
    return slot;
}

void CurlConnectionPool::release(std::unique_ptr<CurlSlot> slot) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        idle_.push_back(std::move(slot));
    }
    available_.notify_one();
}

std::unique_ptr<CurlSlot> CurlConnectionPool::makeSlot() {
    auto slot = std::make_unique<CurlSlot>();
    slot->easy = curl_easy_init();
    slot->multi = curl_multi_init();
    // The slot's destructor frees whichever handle was created.
    if (!slot->easy || !slot->multi) return nullptr;
    CURL* easy = slot->easy;
    const char* protocols = settings_.secure ? "https" : "http,https";
    curl_easy_setopt(easy, CURLOPT_SHARE, share_.handle());
    // Keeps curl from using signals for time-outs, which are process-wide and unfit for several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, settings_.userAgent.c_str());
    // curl stores this pointer without copying the list, so the pool has to keep it alive while
    // transfers use it.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    // A secure session never follows a redirect down to plain http.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings_.connectTimeout.count()));
    // curl measures in bytes per second over whole seconds (a paused
    // transfer, waiting for its reader, is not measured).
    const auto seconds = std::max<long>(
        1, static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(settings_.lowSpeedTime).count()));
    // Rounds up so the limit never falls below the setting: 1024 bytes in 30 seconds gives 1053 /
    // 30 = 35 bytes per second. Zero bytes gives 0, which leaves the rule off.
    const auto perSecond = static_cast<long>((settings_.lowSpeedBytes + static_cast<std::uint64_t>(seconds) - 1) /
                                             static_cast<std::uint64_t>(seconds));
    if (perSecond > 0) {
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, perSecond);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, seconds);
    }
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!settings_.caFile.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, settings_.caFile.c_str());
    return slot;
}
