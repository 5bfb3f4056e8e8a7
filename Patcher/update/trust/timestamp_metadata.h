#pragma once
// The freshness of a release: timestamp.json, signed by the timestamp role,
// renewed every few days by the publisher's timer.
// {"type": "timestamp", "version": N, "issued": "<utc time>",
//  "expires": "<utc time>",
//  "release": {"version": V, "size": S, "sha256": "<64 hex>"}}
// names the one version.json it vouches for, so that an old manifest served
// with a fresh timestamp is no match.

#include <cstdint>
#include <optional>
#include <string>

inline constexpr std::uint64_t kTimestampMaxBytes = 16 * 1024;

struct TimestampMetadata {
    std::int32_t version = 0;
    std::int64_t issued = 0;   // when it was signed
    std::int64_t expires = 0;  // after this it vouches for nothing
    std::int32_t releaseVersion = 0;
    std::uint64_t releaseSize = 0;
    std::string releaseSha256;  // lower-case hex
};

// nullopt unless the text is a timestamp as above, issued before it expires.
std::optional<TimestampMetadata> parseTimestamp(const std::string& text);
