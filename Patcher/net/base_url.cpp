/*
 * Takes a base URL apart from left to right: scheme, authority up to the first '/', '?' or '#',
 * then path. splitBaseUrl gathers the pieces in a local result, with helpers checking the host
 * bytes, the port and the path prefix. The result is moved to the caller only at the end, so a
 * false return leaves the caller's parts untouched.
 */
#include "net/base_url.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::size_t kMaxHostLength = 255;

// `prefix` must be given in lower case, since only `text` is folded.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// Names, IPv4 addresses and internationalised names (bytes above 127) pass;
// anything that could change where the request goes (spaces, controls,
// delimiters) does not.
bool isHostByte(unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c >= 0x80;
}

bool isIpv6Byte(unsigned char c) { return std::isxdigit(c) || c == ':' || c == '.'; }

// At most five digits keep the value at or below 99999, so it cannot overflow before the range
// check. "00080" gives 80; "0" and "65536" are refused. `port` is written only on success.
bool parsePort(std::string_view text, std::uint16_t& port) {
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "/a//b/" -> "/a/b", "%20" -> " "; false for a broken escape or a control
// byte (which could end the request line).
bool parsePathPrefix(std::string_view path, std::string& prefix) {
    std::string decoded;
    for (std::size_t i = 0; i < path.size(); ++i) {
        char c = path[i];
        if (c == '%') {
            // Both hex digits must be present: in "/a%2" the '%' is at index 2 and 2 + 2 reaches
            // the size 4, so it fails.
            if (i + 2 >= path.size()) return false;
            const int high = hexValue(path[i + 1]);
            const int low = hexValue(path[i + 2]);
            if (high < 0 || low < 0) return false;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // Tested after decoding, so "%0a" is refused just as a raw newline is.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
        // An escaped slash counts as well: "/a%2F/b" becomes "/a/b".
        if (c == '/' && !decoded.empty() && decoded.back() == '/') continue;
        decoded.push_back(c);
    }
    while (!decoded.empty() && decoded.back() == '/') decoded.pop_back();
    prefix = std::move(decoded);
    return true;
}

}  // namespace

bool splitBaseUrl(std::string_view url, BaseUrlParts& parts) {
    BaseUrlParts result;
    std::string_view rest;
    if (startsWithNoCase(url, "https://")) {
        result.secure = true;
        result.port = 443;
        rest = url.substr(8);
    } else if (startsWithNoCase(url, "http://")) {
        result.port = 80;
        rest = url.substr(7);
    } else {
        return false;
    }

    // Without a delimiter the search gives npos; min turns that into the length, so the substr for
    // the path yields an empty view instead of throwing.
    const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view path = rest.substr(authorityEnd);
    path = path.substr(0, path.find_first_of("?#"));
    // The last '@' ends the user information, so "a@b@host" leaves "host".
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }

    std::string_view host;
    std::string_view portText;
    bool hasPort = false;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(1, close - 1);
        if (host.empty() ||
            !std::all_of(host.begin(), host.end(), [](char c) { return isIpv6Byte(static_cast<unsigned char>(c)); })) {
            return false;
        }
        // Only a port may follow the closing bracket: "[::1]:8080" passes, "[::1]x" does not.
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return false;
            hasPort = true;
            portText = after.substr(1);
        }
    } else {
        // The first colon ends the host, so an IPv6 address needs its brackets: "fe80::1" would
        // leave ":1" as the port text, which parsePort refuses.
        const auto colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            hasPort = true;
            portText = authority.substr(colon + 1);
        }
        if (host.empty() ||
            !std::all_of(host.begin(), host.end(), [](char c) { return isHostByte(static_cast<unsigned char>(c)); })) {
            return false;
        }
    }
    if (host.size() > kMaxHostLength) return false;
    // "host:" names no port: the scheme's default applies.
    if (hasPort && !portText.empty() && !parsePort(portText, result.port)) return false;

    if (!parsePathPrefix(path, result.pathPrefix)) return false;

    result.host = std::string(host);
    parts = std::move(result);
    return true;
}
