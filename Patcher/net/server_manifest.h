#pragma once
// The server manifest (version.json) and the records it fills. The same reader
// also reads the local install record, which uses the same keys.

#include <cstdint>
#include <string>
#include <vector>

struct FileEntry {
    std::string path;  // relative to the install directory
    std::uint64_t size = 0;
    std::string sha256;  // 64 lower-case hexadecimal characters
    std::string url;     // below the server's "/patch/" folder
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

// Fills `manifest` (created with its initial values by the caller; the lists
// are only appended to) from the JSON text. Wrong kinds and missing keys give
// defaults, never errors. False, with the parser's message in `error` and the
// manifest untouched, when the text is not JSON.
bool parseManifest(const std::string& text, ServerManifest& manifest, std::string& error);
