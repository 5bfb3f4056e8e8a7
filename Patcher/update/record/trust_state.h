#pragma once
// The launcher's memory of the releases it accepted, patcher_state.json in the
// install directory, kept apart from the install record: the highest version
// of a manifest signed with the release key whose files were all verified in
// place. The record's version moves only when a run downloads something and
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
#include <string_view>

inline constexpr std::string_view kTrustStateName = "patcher_state.json";

// The status line of a signed manifest older than the installed version.
inline constexpr std::string_view kOlderManifest = "Manifest de patch plus ancien que la version installee.";

// The highest version accepted under `releaseKey` (the PEM text built in); 0
// without a key or without a usable state file.
std::int32_t highestAcceptedVersion(const std::filesystem::path& installDir, std::string_view releaseKey);

// Raises the stored version to `version` when it is higher (written beside and
// renamed over, so a kill leaves the old state or the new one). Nothing
// without a key. False, with a line in the debug log, when it could not be
// written.
bool noteAcceptedVersion(const std::filesystem::path& installDir, std::string_view releaseKey, std::int32_t version);

// With a key, a signed manifest of `manifestVersion` below the record's
// version or the highest accepted one is an old release served again.
bool isOlderRelease(const std::filesystem::path& installDir, std::string_view releaseKey, std::int32_t manifestVersion,
                    std::int32_t recordVersion);
