#pragma once
// The local install record, patch_manifest.json in the install directory: the
// version last installed completely and the SHA-256 of every file the patcher
// put in place or found correct. Read in either of its two forms: the record
// form written below, or a verbatim copy of the server manifest.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Manifest path (exact bytes) -> digest text (exact bytes).
struct ServerManifest;

using RecordedHashes = std::map<std::string, std::string>;

inline constexpr std::string_view kInstallRecordName = "patch_manifest.json";

// Returns the recorded hashes; `installedVersion` is overwritten only when the
// file could be read and parsed. A missing, unreadable or malformed file gives
// an empty map.
RecordedHashes readInstallRecord(const std::filesystem::path& file, std::int32_t& installedVersion);

// The same, when the caller already holds a manifest text and its parse: a
// record that is a byte-for-byte copy of it (the usual case after a complete
// update) is taken from `manifest` instead of being parsed again.
RecordedHashes readInstallRecord(const std::filesystem::path& file, std::int32_t& installedVersion,
                                 const std::string& manifestText, const ServerManifest& manifest);

// Whether the file can be read and holds exactly `text` (a record that is a
// copy of the manifest), read piece by piece so that it is never held whole.
bool installRecordIsCopyOf(const std::filesystem::path& file, std::string_view text);

// The recorded hashes a record in manifest form holds: every file entry's
// path and digest, a later entry replacing an earlier one.
RecordedHashes recordedHashesOf(const ServerManifest& manifest);

// One file of a record, viewing text that someone else holds.
struct RecordedFile {
    std::string_view path;
    std::string_view sha256;
};
// Sorted by path (byte order), each path once: the order of RecordedHashes.
using RecordedFiles = std::vector<RecordedFile>;

// Writes the record form. True when the file now holds it; on false the
// previous record is left whole and the failure has a line in the debug log
// beside the record.
bool writeInstallRecord(const std::filesystem::path& file, const RecordedHashes& hashes, std::int32_t installedVersion);
bool writeRecordedFiles(const std::filesystem::path& file, const RecordedFiles& files, std::int32_t installedVersion);

// The record form as text (what writeInstallRecord stores).
std::string installRecordText(const RecordedHashes& hashes, std::int32_t installedVersion);

// Replaces the file with `text`, byte for byte (the manifest form after a
// complete update): written beside and renamed over it, so that a kill or a
// full disk leaves the previous record or the new one, never a part; a link
// at the name is replaced, never followed. False (and logged) when the
// previous record stays.
bool replaceInstallRecord(const std::filesystem::path& file, std::string_view text);

// The manifest form a complete update leaves, written long before it is due:
// `text` is stored beside the record as its name + ".next", so that the
// caller need not hold it while the steps run, and the record itself stays as
// it is until commitStagedInstallRecord renames the copy over it. False, with
// nothing staged, when the copy cannot be written.
bool stageInstallRecord(const std::filesystem::path& file, std::string_view text);

// The same for a record that is already that text (a copy of the manifest):
// its file is copied beside it, the text never held. False, logged, with
// nothing staged, when the copy cannot be made.
bool stageInstallRecordCopy(const std::filesystem::path& file);

// Renames the staged copy over the record (a link at the name is replaced,
// never followed). False (and logged) when the previous record stays.
bool commitStagedInstallRecord(const std::filesystem::path& file);

// Removes a staged copy that is not to be committed, or one a killed run left.
void dropStagedInstallRecord(const std::filesystem::path& file);
