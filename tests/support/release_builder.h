#pragma once
// Builds a game release in code for the update tests: the files, the
// version.json that describes them, and the server layout that publishes them.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Lower-case hexadecimal SHA-256 of a byte string.
std::string sha256Hex(std::string_view bytes);

struct ReleaseFile {
    std::string path;                   // as listed in the manifest
    std::string content;                // what the server delivers
    std::string url;                    // below /patch/; empty: same as path
    std::optional<std::string> sha256;  // listed digest; default: that of content
    std::optional<std::uint64_t> size;  // listed size; default: content size
    // Extra members of the file's entry, as raw JSON text ("compressed", "deltas").
    std::vector<std::pair<std::string, std::string>> members = {};
};

struct ReleaseBundle {
    std::string name;                   // below /patch/
    std::string archive;                // the bytes the server delivers
    std::vector<std::string> files;     // listed paths
    std::optional<std::string> sha256;  // listed digest; default: that of archive
    std::optional<std::uint64_t> size;  // listed size; default: archive size
};

class ReleaseBuilder {
public:
    ReleaseBuilder& version(std::int32_t value);
    ReleaseBuilder& patcher(std::int32_t version, std::string url);
    // An extra top-level member of version.json, as raw JSON text.
    ReleaseBuilder& member(std::string key, std::string json);
    ReleaseBuilder& add(std::string path, std::string content);
    ReleaseBuilder& add(ReleaseFile file);
    // `count` files "Data/file<i>.res" of a few hundred bytes each.
    ReleaseBuilder& addMany(std::size_t count, std::string_view prefix = "Data/file");

    // A zip bundle listed in version.json and served at /patch/<name>.
    ReleaseBuilder& bundle(ReleaseBundle bundle);

    const std::vector<ReleaseFile>& files() const { return files_; }
    const std::vector<ReleaseBundle>& bundles() const { return bundles_; }
    std::int32_t versionNumber() const { return version_; }

    // The text of version.json (pretty-printed like our own JSON writer does).
    std::string manifestText() const;
    // Request path ("/patch/" + url, and "/patch/version.json") -> body.
    std::map<std::string, std::string> servedFiles() const;
    // The server layout below `root`: patch/version.json and patch/<url>.
    void publishTo(const std::filesystem::path& root) const;
    // Copies the game files into an install directory as a person would by hand.
    void installTo(const std::filesystem::path& installDir) const;

    static std::string urlOf(const ReleaseFile& file) { return file.url.empty() ? file.path : file.url; }

private:
    std::int32_t version_ = 1;
    std::int32_t patcherVersion_ = 26;
    std::string patcherUrl_;
    std::vector<std::pair<std::string, std::string>> members_;
    std::vector<ReleaseFile> files_;
    std::vector<ReleaseBundle> bundles_;
};
