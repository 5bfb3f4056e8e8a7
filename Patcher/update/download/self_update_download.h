#pragma once
// Fetches the newer patcher published by the server to Patcher.new.exe, for
// the swap that the UI thread performs afterwards.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

class HttpSession;
struct ServerManifest;

inline constexpr std::string_view kNewPatcherName = "Patcher.new.exe";
// Member of version.json holding the SHA-256 of the published patcher.
inline constexpr std::string_view kPatcherDigestKey = "patcherSha256";

// The "patcherSha256" member of the manifest: nullopt when the manifest has
// none, its text when it is a string, and an empty text (which no download
// matches) when it holds anything else.
std::optional<std::string> publishedPatcherDigest(const std::string& manifestText);

// Far above any real launcher build.
inline constexpr std::uint64_t kMaxPatcherBytes = 256ull << 20;

// 64 lower-case hexadecimal characters.
bool isDigestText(std::string_view text);

// The debug-log line for a newer patcher that a manifest taken over plain
// http names: it is never fetched, since only TLS would vouch for where its
// bytes come from.
std::string plainHttpPatcherLine(const ServerManifest& manifest);

// The debug-log line for a newer patcher whose digest is the one of a launcher
// that failed its start check here: it is not fetched again.
std::string refusedPatcherLine(const ServerManifest& manifest);

// True when the new patcher is complete on disk with the SHA-256 the manifest
// publishes. A manifest without a well-formed digest gets nothing fetched; a
// patcher with another digest is deleted, since the swap would start it. (The
// update run asks for it only over https.)
bool downloadNewPatcher(const HttpSession& session, const std::string& manifestText, const ServerManifest& manifest,
                        const std::filesystem::path& installDir);
