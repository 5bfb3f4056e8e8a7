#pragma once
// The server manifest (version.json) and the records it fills. The same reader
// also reads the local install record, which uses the same keys.

#include <cstdint>
#include <string>
#include <vector>

// A form of a file cheaper to download than the file itself: one zstd frame,
// either the whole file compressed or a patch that rebuilds the file from
// the one with the digest `from` (memory of the frame's window).
struct FileForm {
    enum class Kind { Compressed, Patch };
    Kind kind = Kind::Compressed;
    std::string from;  // Patch: the digest of the base file
    std::string url;   // below the server's "/patch/" folder
    std::uint64_t size = 0;
    std::string sha256;  // of the frame, as downloaded
};

struct FileEntry {
    std::string path;  // relative to the install directory
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hexadecimal characters
    std::string url;     // below the server's "/patch/" folder
    // From the optional "compressed" and "deltas" members, in that order:
    // only the forms of a known format with every member usable.
    std::vector<FileForm> forms = {};
};

struct BundleEntry {
    std::string name;
    std::uint64_t size = 0;
    std::string sha256;
    std::vector<std::string> files;  // the paths the archive carries
};

struct ServerManifest {
    std::int32_t version = 0;
    std::int32_t patcherVersion = 0;
    std::string patcherUrl;
    std::vector<FileEntry> files;
    std::vector<BundleEntry> bundles;
    // Other servers with the same layout, as listed (an entry that is not a
    // string is empty); which of them may be used is the run's choice.
    std::vector<std::string> mirrors;
};

// A form's format: "zstd" for "compressed", "zstd-patch" for a delta.
inline constexpr const char* kCompressedFormat = "zstd";
inline constexpr const char* kPatchFormat = "zstd-patch";

// Fills `manifest` (created with its initial values by the caller; the lists
// are only appended to) from the JSON text. Wrong kinds and missing keys give
// defaults, never errors; a cheaper form with an unknown format or a member
// missing or unusable (a digest that is no digest text, an empty url, a size
// that is no positive number) is left out, its file entry kept. False, with the parser's message in `error` and the
// manifest untouched, when the text is not JSON.
bool parseManifest(const std::string& text, ServerManifest& manifest, std::string& error);
