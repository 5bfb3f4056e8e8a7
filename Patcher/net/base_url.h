#pragma once
// Splitting the patch server's base URL into what a session needs.

#include <cstdint>
#include <string>
#include <string_view>

struct BaseUrlParts {
    bool secure = false;
    std::string host;
    std::uint16_t port = 0;
};

// http or https (any case), a host, an optional port; the default port of the
// scheme otherwise. Path, query, fragment and user information are ignored.
// False for anything else.
bool splitBaseUrl(std::string_view url, BaseUrlParts& parts);
