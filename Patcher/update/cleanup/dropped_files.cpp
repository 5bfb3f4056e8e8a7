#include "update/cleanup/dropped_files.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "core/file_link.h"
#include "core/text.h"
#include "net/debug_log.h"
#include "net/server_manifest.h"
#include "update/file_hashing.h"
#include "update/paths/path_rule.h"
#include "update/paths/protected_paths.h"

namespace fs = std::filesystem;

namespace {

// The key under which two manifest paths may name one file on a disk that
// folds letter case: ASCII letters lowered, "\\" made "/", and each run of
// bytes that Windows may fold together beyond ASCII case (any byte outside
// ASCII, and "i" and "s", onto which a dotless i and a long s fold) made one
// "*". Two paths of one key may be two files: such a dropped file is kept,
// never the reverse.
std::string sameFileKey(std::string_view manifestPath) {
    std::string folded;
    folded.reserve(manifestPath.size());
    bool inRun = false;
    for (char c : manifestPath) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        const bool folds = static_cast<unsigned char>(c) >= 0x80 || c == 'i' || c == 's';
        if (!(folds && inRun)) folded += folds ? '*' : c;
        inRun = folds;
    }
    return folded;
}

// Whether the manifest lists a path: exactly, or under a key that may name
// the same file. The keys are made only when a path is not listed exactly.
class ListedPaths {
public:
    explicit ListedPaths(const ServerManifest& manifest) : manifest_(manifest) {
        exact_.reserve(manifest.files.size());
        for (const FileEntry& entry : manifest.files) exact_.insert(entry.path);
    }

    bool lists(std::string_view path) {
        if (exact_.count(path)) return true;
        if (!keysMade_) {
            keys_.reserve(manifest_.files.size());
            for (const FileEntry& entry : manifest_.files) keys_.push_back(sameFileKey(entry.path));
            std::sort(keys_.begin(), keys_.end());
            keysMade_ = true;
        }
        return std::binary_search(keys_.begin(), keys_.end(), sameFileKey(path));
    }

private:
    const ServerManifest& manifest_;
    std::unordered_set<std::string_view> exact_;
    std::vector<std::string> keys_;
    bool keysMade_ = false;
};

// The path below the install folder of a recorded path the removal may
// touch: one the launcher could have installed, outside the protected paths.
std::optional<fs::path> removablePath(std::string_view recordedPath) {
    if (!passesPathRule(recordedPath)) return std::nullopt;
    fs::path relative = narrowToPath(recordedPath);
    if (isProtectedPath(relative)) return std::nullopt;
    return relative;
}

enum class Reach { File, Missing, Link, NotAFile };

// How the file at `relative` is reached: a regular file only when neither it
// nor any folder between the install folder and it is a link.
Reach reach(const fs::path& installDir, const fs::path& relative) {
    fs::path at = installDir;
    for (auto part = relative.begin(); part != relative.end(); ++part) {
        at /= *part;
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(at, ec);
        if (ec || !fs::exists(status)) return Reach::Missing;
        if (fs::is_symlink(status) || isFileLink(at)) return Reach::Link;
        const bool last = std::next(part) == relative.end();
        if (last ? !fs::is_regular_file(status) : !fs::is_directory(status)) return Reach::NotAFile;
    }
    return Reach::File;
}

// A name as one line of the debug log: control bytes become "?".
std::string printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

// The folders above a removed file that it left empty, up to the install folder.
void removeEmptiedFolders(const fs::path& installDir, fs::path relative) {
    for (relative = relative.parent_path(); !relative.empty(); relative = relative.parent_path()) {
        const fs::path folder = installDir / relative;
        std::error_code ec;
        if (isFileLink(folder) || !fs::is_empty(folder, ec) || ec || !fs::remove(folder, ec)) return;
    }
}

struct Candidate {
    const std::string* path;
    const std::string* digest;
    fs::path relative;
};

}  // namespace

void saveDroppedFiles(const fs::path& installDir, const RecordedHashes& previous, const ServerManifest& manifest) {
    try {
        const fs::path listFile = installDir / narrowToPath(kDroppedFilesName);
        std::int32_t version = 0;
        const RecordedHashes left = readInstallRecord(listFile, version);
        if (previous.empty() && left.empty()) return;
        ListedPaths listed(manifest);
        RecordedHashes dropped;
        for (const RecordedHashes* from : {&previous, &left}) {
            for (const auto& [path, digest] : *from) {
                if (listed.lists(path) || dropped.count(path)) continue;
                const std::optional<fs::path> relative = removablePath(path);
                std::error_code ec;
                if (relative && fs::exists(fs::symlink_status(installDir / *relative, ec)))
                    dropped.emplace(path, digest);
            }
        }
        std::error_code ec;
        if (dropped.empty()) {
            fs::remove(listFile, ec);
        } else {
            writeInstallRecord(listFile, dropped, manifest.version);
        }
    } catch (const std::exception&) {
        // Out of memory, or a name that cannot be converted: nothing is saved.
    }
}

void removeDroppedFiles(UiChannel& events, const fs::path& installDir, const ServerManifest& manifest,
                        const fs::path& debugLog) {
    try {
        const fs::path listFile = installDir / narrowToPath(kDroppedFilesName);
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(listFile, ec);
        if (ec || !fs::exists(status)) return;
        if (!fs::is_regular_file(status) || isFileLink(listFile)) {
            fs::remove(listFile, ec);  // not a list the launcher wrote
            return;
        }
        std::int32_t version = 0;
        const RecordedHashes saved = readInstallRecord(listFile, version);

        ListedPaths listed(manifest);
        std::vector<std::string> lines;
        std::vector<Candidate> candidates;
        for (const auto& [path, digest] : saved) {
            if (listed.lists(path)) continue;  // listed again since the list was saved
            std::optional<fs::path> relative = removablePath(path);
            if (!relative) continue;
            const Reach found = reach(installDir, *relative);
            if (found == Reach::Link)
                lines.push_back("DroppedFile " + printable(path) + " kept: reached through a link");
            if (found == Reach::File) candidates.push_back({&path, &digest, std::move(*relative)});
        }

        // Only the candidates are read, each to know it is still the recorded file.
        std::vector<char> unchanged(candidates.size(), 0);
        std::size_t next = 0;
        const bool hashed = hashFiles(
            1, FileHashing::VectorLanesWherePossible,
            [&](LaneFileHasher::Job& job) {
                if (next == candidates.size()) return false;
                job.path = installDir / candidates[next].relative;
                job.tag = static_cast<std::uint32_t>(next++);
                return true;
            },
            {},
            [&](const LaneFileHasher::Job& job, const std::string& digest, std::uint64_t bytes) {
                // A file that could not be read whole gives the digest of what was read.
                std::error_code sizeError;
                const std::uintmax_t size = fs::file_size(job.path, sizeError);
                unchanged[job.tag] = !sizeError && size == bytes && digest == *candidates[job.tag].digest;
            });
        if (!hashed) return;  // the list stays for a later run

        RecordedHashes notRemoved;
        std::size_t removed = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const Candidate& candidate = candidates[i];
            const std::string name = printable(*candidate.path);
            if (!unchanged[i]) {
                lines.push_back("DroppedFile " + name + " kept: changed since it was installed");
                continue;
            }
            if (reach(installDir, candidate.relative) != Reach::File) continue;  // replaced while it was read
            std::error_code removeError;
            if (!fs::remove(installDir / candidate.relative, removeError) || removeError) {
                notRemoved.emplace(*candidate.path, *candidate.digest);
                lines.push_back("DroppedFile " + name + " not removed err=" + std::to_string(removeError.value()));
                continue;
            }
            ++removed;
            lines.push_back("DroppedFile " + name + " removed");
            removeEmptiedFolders(installDir, candidate.relative);
        }
        appendDebugLog(debugLog, lines);
        if (removed > 0)
            PostStatus(events, "Suppression de " + std::to_string(removed) + " fichier(s) retire(s) de la version.");
        if (notRemoved.empty()) {
            fs::remove(listFile, ec);
        } else {
            writeInstallRecord(listFile, notRemoved, version);
        }
    } catch (const std::exception&) {
        // As the other cleanups: what is gone stays gone, the list stays for a later run.
    }
}
