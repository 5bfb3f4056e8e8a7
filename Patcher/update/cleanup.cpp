#include "update/cleanup.h"

#include <algorithm>
#include <exception>
#include <set>
#include <system_error>

#include "core/text.h"
#include "net/server_manifest.h"
#include "update/protected_paths.h"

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
    return lowerAscii(std::move(text));
}

// Walks one residual folder; a walk that cannot go on ends there.
void sweepFolder(const fs::path& installDir, const fs::path& folder, const std::set<std::string>& keep,
                 std::size_t& deleted, std::string& list) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec) || ec) return;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return;
        const fs::path& file = it->path();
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

// True when something was removed.
bool removeItem(const fs::path& full) {
    std::error_code ec;
    if (fs::remove(full, ec) && !ec) return true;
    // A folder that still holds something goes with its whole tree (asked of
    // the folder itself: the platforms report "not empty" with different codes).
    std::error_code probe;
    const bool folder = fs::is_directory(fs::symlink_status(full, probe)) && !probe;
    if (!folder || fs::is_empty(full, probe) || probe) return false;
    ec.clear();
    const std::uintmax_t removed = fs::remove_all(full, ec);
    return !ec && removed != 0 && removed != static_cast<std::uintmax_t>(-1);
}

}  // namespace

std::string pathKey(const fs::path& path) { return keyOfNarrow(pathToNarrow(path)); }

std::string pathKey(std::string_view manifestPath) { return keyOfNarrow(std::string(manifestPath)); }

void residualFileCleanup(UiChannel& window, const ServerManifest& manifest, const fs::path& installDir) {
    try {
        std::set<std::string> keep;
        for (const FileEntry& entry : manifest.files) keep.insert(pathKey(std::string_view(entry.path)));
        std::size_t deleted = 0;
        std::string list;
        for (std::string_view folder : kResidualFolders)
            sweepFolder(installDir, installDir / narrowToPath(folder), keep, deleted, list);
        if (deleted > 0)
            PostStatus(window, std::to_string(deleted) +
                                   " fichier(s) residuel(s) supprime(s) (hors manifeste) : " + list);
    } catch (const std::exception&) {
        // A name that cannot be converted ends the cleanup; what is gone stays gone.
    }
}

void obsoleteItemCleanup(UiChannel& window, const ServerManifest& manifest, const fs::path& installDir) {
    try {
        std::vector<std::string> manifestKeys;
        manifestKeys.reserve(manifest.files.size());
        for (const FileEntry& entry : manifest.files) manifestKeys.push_back(pathKey(std::string_view(entry.path)));
        std::size_t deleted = 0;
        std::string list;
        for (const ObsoleteItem& item : kObsoleteItems) {
            const fs::path relative = narrowToPath(item.path);
            const fs::path full = installDir / relative;
            std::error_code ec;
            if (!fs::exists(full, ec) || ec) continue;
            if (stillListed(pathKey(relative), manifestKeys)) continue;
            if (isProtectedPath(relative)) continue;
            if (!removeItem(full)) continue;
            ++deleted;
            list += std::string(item.path) + " (" + std::string(item.reason) + "); ";
        }
        if (deleted > 0)
            PostStatus(window, std::to_string(deleted) + " element(s) obsolete(s) supprime(s) : " + list);
    } catch (const std::exception&) {
        // As above: the cleanup ends silently.
    }
}
