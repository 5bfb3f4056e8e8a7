#include "update/cleanup/leftover_sweep.h"

#include <exception>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "core/file_link.h"
#include "core/text.h"
#include "net/server_manifest.h"
#include "update/cleanup/cleanup.h"
#include "update/launch/launcher_health.h"
#include "update/launch/self_update_swap.h"
#include "update/paths/launcher_files.h"
#include "update/paths/protected_paths.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBundlePrefix = "_bundle";
constexpr std::string_view kPart = ".part";
constexpr std::string_view kSetAside = ".old";

// Calls `visit` with each regular file at the top level of `dir` and its narrow name.
template <typename Visit>
void forEachTopLevelFile(const fs::path& dir, Visit visit) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        std::error_code typeError;
        if (!it->is_regular_file(typeError) || typeError) continue;
        std::string name;
        try {
            name = pathToNarrow(it->path().filename());
        } catch (const std::exception&) {
            continue;
        }
        visit(it->path(), name);
    }
}

// The previous patcher goes only once the current one is in place and has
// passed its start check. Without a current one (a swap cut short between its
// two renames) it is put back under the launcher's name instead: it is the
// only launcher left.
void sweepOldPatcher(const fs::path& installDir) {
    const fs::path old = installDir / narrowToPath(kOldPatcherName);
    const fs::path current = installDir / patcherExecutableName();
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(old, ec))) return;
    if (fs::exists(fs::symlink_status(current, ec))) {
        if (!healthCheckPending(installDir)) fs::remove(old, ec);
        return;
    }
    fs::rename(old, current, ec);
}

}  // namespace

namespace {

constexpr std::size_t kDigestDigits = 16;  // as bundleTempPath names a bundle's temp file

// "_bundle-<16 hex digits>.part" and its download's part file; `download` says which.
bool isDigestNamedTemp(std::string_view name, bool& download, std::string& digits) {
    constexpr std::string_view kDigestPrefix = "_bundle-";
    if (!name.starts_with(kDigestPrefix)) return false;
    name.remove_prefix(kDigestPrefix.size());
    if (name.size() < kDigestDigits) return false;
    for (std::size_t i = 0; i < kDigestDigits; ++i)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'a' && name[i] <= 'f'))) return false;
    digits = std::string(name.substr(0, kDigestDigits));
    name.remove_prefix(kDigestDigits);
    if (!name.starts_with(kPart)) return false;
    name.remove_prefix(kPart.size());
    download = name == kPart;
    return name.empty() || download;
}

bool isWorkerNamedTemp(std::string_view name) {
    if (!name.starts_with(kBundlePrefix)) return false;
    name.remove_prefix(kBundlePrefix.size());
    std::size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    if (digits == 0) return false;
    name.remove_prefix(digits);
    if (!name.starts_with(kPart)) return false;
    name.remove_prefix(kPart.size());
    return name.empty() || name == kPart;
}

}  // namespace

bool isBundleTempName(std::string_view name) {
    bool download = false;
    std::string digits;
    return isWorkerNamedTemp(name) || isDigestNamedTemp(name, download, digits);
}

void sweepLeftovers(const fs::path& installDir) {
    sweepOldPatcher(installDir);
    forEachTopLevelFile(installDir, [](const fs::path& file, const std::string& name) {
        bool download = false;
        std::string digits;
        // A bundle's cut-short download stays for the next run to continue.
        const bool digestNamed = isDigestNamedTemp(name, download, digits);
        std::error_code removeError;
        if (isWorkerNamedTemp(name) || (digestNamed && !download)) fs::remove(file, removeError);
    });
}

void sweepStaleBundleParts(const fs::path& installDir, const ServerManifest& manifest) {
    std::set<std::string> published;
    for (const BundleEntry& bundle : manifest.bundles) published.insert(bundle.sha256.substr(0, kDigestDigits));
    forEachTopLevelFile(installDir, [&](const fs::path& file, const std::string& name) {
        bool download = false;
        std::string digits;
        if (!isDigestNamedTemp(name, download, digits) || published.count(digits)) return;
        std::error_code removeError;
        fs::remove(file, removeError);
    });
}

void sweepSetAsideFiles(const fs::path& installDir, const ServerManifest& manifest) {
    std::set<std::string> topLevel;
    for (const FileEntry& entry : manifest.files)
        if (entry.path.find_first_of("/\\") == std::string::npos)
            topLevel.insert(pathKey(std::string_view(entry.path)));
    forEachTopLevelFile(installDir, [&](const fs::path& file, const std::string& name) {
        if (!name.ends_with(kSetAside) || name.size() == kSetAside.size()) return;
        const std::string key = pathKey(std::string_view(name));
        const std::string original = key.substr(0, key.size() - kSetAside.size());
        if (!topLevel.count(original) || topLevel.count(key)) return;
        std::error_code removeError;
        fs::remove(file, removeError);
    });
}

namespace {

// The part file at `file` (relative: `relative`, its name ending in
// `partEnding`) is the part of a game file that no listed file can continue.
// Throws where a name has no narrow form.
bool isStalePart(const fs::path& file, const fs::path& relative, const fs::path::string_type& partEnding,
                 const ServerManifest& manifest, std::optional<std::set<std::string>>& listed) {
    fs::path::string_type leaf = relative.filename().native();
    leaf.resize(leaf.size() - partEnding.size());
    if (leaf.empty()) return false;
    fs::path original = relative;
    original.replace_filename(leaf);
    // The launcher's own parts ("Patcher.new.exe.part", a bundle's download),
    // a part's own part, and the part of a file the player keeps stay.
    const std::string name = pathToNarrow(original);
    if (isLauncherPath(name) || isProtectedPath(original)) return false;
    // The keys of a large manifest weigh megabytes: made at the first part file.
    if (!listed) {
        listed.emplace();
        for (const FileEntry& entry : manifest.files) listed->insert(pathKey(std::string_view(entry.path)));
    }
    if (listed->count(pathKey(std::string_view(name)))) return false;
    // A cheaper form of a listed file downloaded whole before the run ended
    // ("X.patch.part", "X.zst.part"): its next fetch uses it again.
    for (const std::string_view form : {std::string_view(".patch"), std::string_view(".zst")})
        if (name.size() > form.size() && name.ends_with(form) &&
            listed->count(pathKey(std::string_view(name).substr(0, name.size() - form.size()))))
            return false;
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(file, ec)) && !ec && !isFileLink(file);
}

}  // namespace

void sweepStaleFileParts(const fs::path& installDir, const ServerManifest& manifest) {
    std::optional<std::set<std::string>> listed;
    const fs::path::string_type partEnding = fs::path(kPart).native();
    std::error_code ec;
    fs::recursive_directory_iterator it(installDir, fs::directory_options::skip_permission_denied, ec);
    if (ec) return;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        const fs::path& path = it->path();
        try {
            // A file's name says whether it is a part file, and most are not:
            // only folders and part files cost a query of their own.
            if (path.native().ends_with(partEnding) &&
                isStalePart(path, path.lexically_relative(installDir), partEnding, manifest, listed)) {
                std::error_code removeError;
                fs::remove(path, removeError);
                continue;
            }
            std::error_code typeError;
            if (!it->is_directory(typeError) || typeError) continue;
            // Linked folders lead out of the installation; the launcher's own are not game folders.
            if (isFileLink(path) || (it.depth() == 0 && isLauncherPath(pathToNarrow(path.filename()))))
                it.disable_recursion_pending();
        } catch (const std::exception&) {
            // A name without a narrow form is no file of the manifest's: left alone.
            it.disable_recursion_pending();
        }
    }
}
