#pragma once
// Unpacks the needed entries of one downloaded bundle into the install
// directory, and keeps two bundles of one run from unpacking the same path.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// The paths unpacked during one run, each with the bundle (chosen index) that
// took it. A path taken by one bundle is neither written nor judged by another.
class BundleClaims {
public:
    // True when `path` was free or already `bundle`'s; it is `bundle`'s afterwards.
    bool claim(const std::string& path, std::uint32_t bundle);
    // The bundle that took `path`, if any.
    std::optional<std::uint32_t> owner(const std::string& path) const;

private:
    mutable std::mutex lock_;
    std::map<std::string, std::uint32_t> owners_;
};

inline constexpr std::string_view kArchiveUnreadable = "archive illisible";

// What the manifest says of the files a bundle delivers. Null maps check nothing.
struct ExpectedFiles {
    const std::map<std::string, std::string>* sha256 = nullptr;
    const std::map<std::string, std::uint64_t>* sizes = nullptr;
};

// The needed entries whose content is not what the manifest lists: written to
// no file, for the caller to fetch another way. Shared by the workers.
class RefusedEntries {
public:
    void add(const std::string& path);
    bool contains(const std::string& path) const;

private:
    mutable std::mutex lock_;
    std::set<std::string> paths_;
};

struct BundleExtraction {
    const std::filesystem::path& installDir;
    const std::set<std::string>& needed;
    int threads = 1;                 // entries unpacked at once
    BundleClaims* claims = nullptr;  // null: no other bundle to share with
    std::uint32_t bundle = 0;        // this bundle's chosen index, for the claims
    ExpectedFiles expected = {};
    RefusedEntries* refused = nullptr;  // where refused entries go; null: nowhere
};

// Writes every entry whose name is needed and usable as a path (directory
// entries and hostile names are skipped). Each entry is written beside its
// destination (name + ".part", created as itself) and hashed on the way; it
// replaces the destination only when its size and digest are the manifest's.
// An entry that says it is larger than the manifest's size is refused before
// it is inflated; a refused entry leaves the destination as it was and goes
// to `refused`. On false `error` holds kArchiveUnreadable when the archive
// cannot be opened, or the name of the first entry that failed; no further
// entry is started after a failure and the files already written stay. An
// archive without entries succeeds. Throws when a needed name cannot be made a
// file-system path.
bool extractBundle(const std::filesystem::path& archive, const BundleExtraction& extraction, std::string& error);
