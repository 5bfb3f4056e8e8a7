#pragma once
// Fetching the server manifest's text, bounded in size and in time, for the
// update run and the check run.

#include <cstdint>
#include <string>
#include <string_view>

class HttpSession;

inline constexpr std::string_view kManifestRequest = "/patch/version.json";
// Far above any real release; a larger manifest is refused, never held.
inline constexpr std::uint64_t kManifestMaxBytes = 256ull << 20;

inline constexpr std::string_view kManifestTooLarge = "Manifest de patch trop volumineux.";

enum class ManifestFetch {
    Received,     // `text` holds the manifest as received
    Unreachable,  // no answer of status 200, a body that broke off, or not complete within the deadline
    TooLarge,     // longer than the limit
};

ManifestFetch fetchManifestText(const HttpSession& session, std::string& text,
                                std::uint64_t maxBytes = kManifestMaxBytes);
