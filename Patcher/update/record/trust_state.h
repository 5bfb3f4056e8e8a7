#pragma once
// The launcher's memory of the releases it accepted, patcher_state.json in the
// install directory, kept apart from the install record: the highest version
// of a manifest signed with the release key whose files were all verified in
// place, and the SHA-256 of that manifest's bytes (a state written before the
// digest was kept has none: the manifest of that version is then not known). The record's version moves only when a run downloads something and
// the record can be lost or deleted; this one moves as soon as a signed
// release is found complete, so that no older signed manifest gets back in.
//
// It only counts with a release key built in, and only for the key that wrote
// it: a file written for another key is no memory, so that a launcher with a
// new key (a key rotated after a leak) starts afresh. A missing, unreadable or
// malformed file, or a version outside 0..2^31-1, is no memory either. A
// refused release never stops play: the installed game stays playable.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kTrustStateName = "patcher_state.json";

// The status line of a signed manifest older than the installed version.
inline constexpr std::string_view kOlderManifest = "Manifest de patch plus ancien que la version installee.";
// The status line of a signed manifest of the installed version whose bytes
// are not those of the manifest accepted for it: a version is signed once, so
// a second signing of its number is refused.
inline constexpr std::string_view kResignedManifest = "Manifest de patch modifie pour la version installee.";

// The SHA-256 text of a manifest's bytes, as the state keeps it; empty when no
// hash provider could be opened (the manifest is then not known).
std::string manifestDigestOf(std::string_view manifestText);

// The highest version accepted under `releaseKey` (the PEM text built in); 0
// without a key or without a usable state file.
std::int32_t highestAcceptedVersion(const std::filesystem::path& installDir, std::string_view releaseKey);

// The digest of the manifest accepted at the highest version; nothing when it
// is not known.
std::optional<std::string> acceptedManifestDigest(const std::filesystem::path& installDir, std::string_view releaseKey);

// Raises the stored version to `version` when it is higher, with the digest of
// its manifest (empty: not known); at the same version, keeps a digest not
// known before. Written beside and renamed over, so a kill leaves the old
// state or the new one. Nothing without a key. False, with a line in the
// debug log, when it could not be written.
bool noteAcceptedVersion(const std::filesystem::path& installDir, std::string_view releaseKey, std::int32_t version,
                         std::string_view manifestDigest = {});

// With a key, a signed manifest of `manifestVersion` below the record's
// version or the highest accepted one is an old release served again.
bool isOlderRelease(const std::filesystem::path& installDir, std::string_view releaseKey, std::int32_t manifestVersion,
                    std::int32_t recordVersion);

// Why, with a key, a signed manifest cannot be used over what is installed:
// kOlderManifest (isOlderRelease), kResignedManifest (the highest accepted
// version, whose known digest is not `manifestDigest`); nothing otherwise.
std::optional<std::string_view> refusedRelease(const std::filesystem::path& installDir, std::string_view releaseKey,
                                               std::int32_t manifestVersion, std::string_view manifestDigest,
                                               std::int32_t recordVersion);
