#pragma once
// Fetches the newer patcher published by the server to Patcher.new.exe, for
// the swap that the UI thread performs afterwards.

#include <filesystem>
#include <string>
#include <string_view>

class HttpSession;
struct ServerManifest;

inline constexpr std::string_view kNewPatcherName = "Patcher.new.exe";
// Member of version.json holding the SHA-256 of the published patcher.
inline constexpr std::string_view kPatcherDigestKey = "patcherSha256";

// The "patcherSha256" text of the manifest, or empty when it has none.
std::string publishedPatcherDigest(const std::string& manifestText);

// True when the new patcher is complete on disk and its SHA-256 equals the one
// the manifest publishes. An executable that cannot be checked is never kept:
// it would be started by the swap.
bool downloadNewPatcher(const HttpSession& session, const std::string& manifestText,
                        const ServerManifest& manifest, const std::filesystem::path& installDir);
