// The HTTP backend on libcurl: requests (http_request_curl.cpp) on the slots
// of a connection pool (http_connection_pool_curl.cpp).

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

#include "net/http_backend.h"
#include "net/http_connection_pool_curl.h"
#include "net/http_request_curl.h"

namespace {

// Sessions may be created on several threads; call_once runs the global set-up a single time and
// makes the others wait until it is done.
void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

class CurlBackend final : public HttpBackend {
public:
    explicit CurlBackend(std::shared_ptr<CurlConnectionPool> pool) : pool_(std::move(pool)) {}

    std::unique_ptr<HttpBackendRequest> openRequest(const std::string& encodedPath, std::uint32_t& error) override {
        const std::string url = pool_->origin() + encodedPath;

        // Parsed only to reject a malformed URL before a slot is taken from the pool. The handle
        // is freed at once, ahead of the check, so both outcomes release it; the request gets the
        // text.
        CURLU* parsed = curl_url();
        if (!parsed) {
            error = curlErrorCode(CURLE_OUT_OF_MEMORY);
            return nullptr;
        }
        const CURLUcode check = curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0);
        curl_url_cleanup(parsed);
        if (check != CURLUE_OK) {
            error = static_cast<std::uint32_t>(check);
            return nullptr;
        }

        std::unique_ptr<CurlSlot> slot = pool_->acquire();
        if (!slot) {
            error = curlErrorCode(CURLE_OUT_OF_MEMORY);
            return nullptr;
        }
        // Ownership of the slot passes to the request here.
        return makeCurlRequest(pool_, std::move(slot), url);
    }

private:
    std::shared_ptr<CurlConnectionPool> pool_;
};

}  // namespace

bool httpErrorIsTimeout(std::uint32_t error) { return error == curlErrorCode(CURLE_OPERATION_TIMEDOUT); }

// A general handshake failure such as CURLE_SSL_CONNECT_ERROR is not in the list, as it does not
// show that the certificate was the cause.
bool httpErrorIsRefusedCertificate(std::uint32_t error) {
    for (const CURLcode refused : {CURLE_PEER_FAILED_VERIFICATION, CURLE_SSL_ISSUER_ERROR, CURLE_SSL_INVALIDCERTSTATUS,
                                   CURLE_SSL_PINNEDPUBKEYNOTMATCH})
        if (error == curlErrorCode(refused)) return true;
    return false;
}

// The flag is left as the caller set it; null means the pool reports itself invalid.
std::unique_ptr<HttpBackend> createHttpBackend(const HttpBackendSettings& settings, bool*) {
    // Has to come before the pool is built, since libcurl's global set-up must precede other use
    // of the library.
    initialiseCurlOnce();
    auto pool = std::make_shared<CurlConnectionPool>(settings);
    if (!pool->valid()) return nullptr;
    return std::make_unique<CurlBackend>(std::move(pool));
}
