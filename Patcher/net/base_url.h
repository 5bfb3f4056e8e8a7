#pragma once
// Splitting the patch server's base URL into what a session needs.

#include <cstdint>
#include <string>
#include <string_view>

struct BaseUrlParts {
    bool secure = false;
    std::string host;
    std::uint16_t port = 0;
    // The base URL's path, put before every request path: "" or "/a/b" (no
    // trailing slash, no doubled ones, percent escapes decoded).
    std::string pathPrefix;
};

// http or https (any case), a host, an optional port (the default port of the
// scheme otherwise) and an optional path, with or without a trailing slash.
// Query, fragment and user information are ignored. False for anything else,
// a path with a broken percent escape or a control character included.
bool splitBaseUrl(std::string_view url, BaseUrlParts& parts);
