#pragma once
// What the launcher keeps of signed metadata between starts, in
// patcher_trust.json in the install directory: the newest root it took (its
// text and signatures as served, checked again when read) and the highest
// versions of timestamp.json and of the release it accepted, each with the
// keys of its role then, so that a rotation of those keys starts them afresh.
//
// The file belongs to the built-in key it was written under: another key, a
// missing, unreadable or malformed file is no memory (the built-in root and
// no versions). Written beside and renamed over, so that a kill leaves the old
// memory or the new one.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

inline constexpr std::string_view kTrustMemoryName = "patcher_trust.json";

struct TrustMemory {
    std::string rootText;        // empty: the built-in root
    std::string rootSignatures;  // its .sigs as served
    std::string timestampKeys;   // TrustRole::identity() of the versions below
    std::int32_t timestampVersion = 0;
    std::string releaseKeys;
    std::int32_t releaseVersion = 0;
};

TrustMemory readTrustMemory(const std::filesystem::path& installDir, std::string_view builtInKeyId);

// False, with a line in the debug log, when it could not be written.
bool writeTrustMemory(const std::filesystem::path& installDir, std::string_view builtInKeyId,
                      const TrustMemory& memory);
