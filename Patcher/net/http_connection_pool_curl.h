#pragma once
// The connection pool of the libcurl backend: slots (an easy handle with the
// multi handle whose cache keeps its connection alive), as many as the
// connection count, shared by every thread of the session; DNS answers and TLS
// sessions are shared between the slots.

#include <curl/curl.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/http_backend.h"

inline std::uint32_t curlErrorCode(CURLcode code) { return static_cast<std::uint32_t>(code); }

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

struct CurlSlot {
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    ~CurlSlot() {
        if (multi) curl_multi_cleanup(multi);
        if (easy) curl_easy_cleanup(easy);
    }
};

// The connections of one session: as many slots as the connection count,
// shared by every thread of the session. What every request shares; outlives
// the backend while requests run.
class CurlConnectionPool {
public:
    explicit CurlConnectionPool(const HttpBackendSettings& settings);
    ~CurlConnectionPool() { curl_slist_free_all(headers_); }
    CurlConnectionPool(const CurlConnectionPool&) = delete;
    CurlConnectionPool& operator=(const CurlConnectionPool&) = delete;

    bool valid() const { return share_.handle() != nullptr && headers_ != nullptr; }
    const HttpBackendSettings& settings() const { return settings_; }
    const std::string& origin() const { return origin_; }

    // Waits for a free slot once the connection count is reached; null when
    // no slot can be made.
    std::unique_ptr<CurlSlot> acquire();
    // Gives a slot back; its connection stays open for the next request.
    void release(std::unique_ptr<CurlSlot> slot);

private:
    std::unique_ptr<CurlSlot> makeSlot();

    HttpBackendSettings settings_;
    CurlShare share_;
    std::string origin_;
    curl_slist* headers_ = nullptr;

    std::mutex mutex_;
    std::condition_variable available_;
    std::vector<std::unique_ptr<CurlSlot>> idle_;
    int created_ = 0;
};
