#pragma once
// One GET request of the libcurl backend on a slot of the session's pool.

#include <memory>
#include <string>

#include "net/http_backend.h"
#include "net/http_connection_pool_curl.h"

// The request for `url` on `slot`, which goes back to `pool` when the request ends.
std::unique_ptr<HttpBackendRequest> makeCurlRequest(std::shared_ptr<CurlConnectionPool> pool,
                                                    std::unique_ptr<CurlSlot> slot, std::string url);
