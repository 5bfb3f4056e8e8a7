#include "update/cleanup/cleanup.h"

#include <algorithm>
#include <exception>
#include <set>
#include <vector>
#include <system_error>

#include "core/file_link.h"
#include "core/name_case.h"
#include "core/text.h"
#include "net/server_manifest.h"
#include "update/paths/protected_paths.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kResidualFolders[] = {"Model", "World", "Icon", "Item", "Char", "SFX", "Client"};
constexpr std::size_t kResidualListed = 20;

struct ObsoleteItem {
    std::string_view path;
    std::string_view reason;
};

constexpr ObsoleteItem kObsoleteItems[] = {
    {"ui-assets", "atelier d'interface, plus livre depuis le 02/10/2026"},
    {"patcher-assets", "images du lanceur, desormais embarquees dans Patcher.exe"},
    {"x64", "doublon du client 64 bits, desormais a la racine"},
    {"force32.txt", "repli 32 bits supprime"},
    {"Zhon.exe", "ancien nom du client, remplace par Korvale.exe"},
    {"ZhonD.dll", "DLL 32 bits de l'ancien client"},
    {"mss32.dll", "Miles Sound System, retire le 21/09/2026"},
    {"mssmp3.asi", "Miles Sound System, retire le 21/09/2026"},
    {"mssogg.asi", "Miles Sound System, retire le 21/09/2026"},
};

std::string keyOfNarrow(std::string text) {
    std::replace(text.begin(), text.end(), '\\', '/');
    return foldNameCase(std::move(text));
}

// Walks one residual folder; a walk that cannot go on ends there.
void sweepFolder(const fs::path& installDir, const fs::path& folder, const std::set<std::string>& keep,
                 std::size_t& deleted, std::string& list) {
    std::error_code ec;
    // A data folder moved elsewhere and linked back is the player's: neither
    // the link nor what it leads to is walked (the walk would start inside it).
    if (isFileLink(folder) || !fs::is_directory(folder, ec) || ec) return;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        const fs::path& file = it->path();
        if (isFileLink(file)) it.disable_recursion_pending();  // a linked folder is not ours to walk
        std::error_code statusError;
        const fs::file_status status = fs::status(file, statusError);
        if (statusError || fs::is_directory(status)) continue;
        if (cleanupExtension(file) == ".res") continue;
        const fs::path relative = file.lexically_relative(installDir);
        if (isProtectedPath(relative)) continue;
        if (keep.count(pathKey(relative))) continue;
        std::error_code removeError;
        if (!fs::remove(file, removeError) || removeError) continue;
        ++deleted;
        if (deleted <= kResidualListed) list += pathToNarrow(relative) + "; ";
    }
}

bool stillListed(const std::string& key, const std::vector<std::string>& manifestKeys) {
    for (const std::string& listed : manifestKeys) {
        if (listed == key) return true;
        if (listed.size() > key.size() && listed.compare(0, key.size(), key) == 0 && listed[key.size()] == '/')
            return true;
    }
    return false;
}

// Removes `folder` and what it holds; a link inside goes alone, never what it
// points to (the C++ library on Windows would walk into junctions). The count
// of what was removed; `ec` set when something stayed.
std::uintmax_t removeTree(const fs::path& folder, std::error_code& ec) {
    std::uintmax_t removed = 0;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) return removed;
    for (const fs::path& entry : entries) {
        std::error_code probe;
        const bool walk = !isFileLink(entry) && fs::is_directory(fs::symlink_status(entry, probe)) && !probe;
        if (walk) {
            removed += removeTree(entry, ec);
        } else if (fs::remove(entry, ec)) {
            ++removed;
        }
        if (ec) return removed;
    }
    if (fs::remove(folder, ec)) ++removed;
    return removed;
}

// True when something was removed.
bool removeItem(const fs::path& full) {
    std::error_code ec;
    if (fs::remove(full, ec) && !ec) return true;
    // A folder that still holds something goes with its whole tree (asked of
    // the folder itself: the platforms report "not empty" with different codes).
    // A link goes alone or stays: its target is not part of the installation.
    std::error_code probe;
    const bool folder = fs::is_directory(fs::symlink_status(full, probe)) && !probe && !isFileLink(full);
    if (!folder || fs::is_empty(full, probe) || probe) return false;
    ec.clear();
    return removeTree(full, ec) != 0 && !ec;
}

}  // namespace

std::string pathKey(const fs::path& path) { return keyOfNarrow(pathToNarrow(path)); }

std::string pathKey(std::string_view manifestPath) { return keyOfNarrow(std::string(manifestPath)); }

void residualFileCleanup(UiChannel& events, const ServerManifest& manifest, const fs::path& installDir) {
    try {
        // The keys of a large manifest weigh megabytes: made only for a
        // folder there is to walk.
        std::set<std::string> keep;
        bool keysMade = false;
        std::size_t deleted = 0;
        std::string list;
        for (std::string_view folder : kResidualFolders) {
            const fs::path full = installDir / narrowToPath(folder);
            std::error_code ec;
            if (!fs::is_directory(full, ec) || ec) continue;
            if (!keysMade) {
                for (const FileEntry& entry : manifest.files) keep.insert(pathKey(std::string_view(entry.path)));
                keysMade = true;
            }
            sweepFolder(installDir, full, keep, deleted, list);
        }
        if (deleted > 0)
            PostStatus(events,
                       std::to_string(deleted) + " fichier(s) residuel(s) supprime(s) (hors manifeste) : " + list);
    } catch (const std::exception&) {
        // A name that cannot be converted ends the cleanup; what is gone stays gone.
    }
}

void obsoleteItemCleanup(UiChannel& events, const ServerManifest& manifest, const fs::path& installDir) {
    try {
        std::vector<std::string> manifestKeys;  // made for the first item found, as above
        std::size_t deleted = 0;
        std::string list;
        for (const ObsoleteItem& item : kObsoleteItems) {
            const fs::path relative = narrowToPath(item.path);
            const fs::path full = installDir / relative;
            std::error_code ec;
            if (!fs::exists(full, ec) || ec) continue;
            if (manifestKeys.empty()) {
                manifestKeys.reserve(manifest.files.size());
                for (const FileEntry& entry : manifest.files)
                    manifestKeys.push_back(pathKey(std::string_view(entry.path)));
            }
            if (stillListed(pathKey(relative), manifestKeys)) continue;
            if (isProtectedPath(relative)) continue;
            if (!removeItem(full)) continue;
            ++deleted;
            list += std::string(item.path) + " (" + std::string(item.reason) + "); ";
        }
        if (deleted > 0) PostStatus(events, std::to_string(deleted) + " element(s) obsolete(s) supprime(s) : " + list);
    } catch (const std::exception&) {
        // As above: the cleanup ends silently.
    }
}
