#include "update/paths/set_aside_names.h"

#include <exception>
#include <string_view>

#include "update/cleanup/cleanup.h"

namespace {

constexpr std::string_view kSetAside = ".old";

// ".old" in any case, after at least one character. Non-ASCII letters never
// fold to these four, so the ASCII test finds every candidate.
bool endsLikeSetAside(std::string_view path) {
    if (path.size() <= kSetAside.size()) return false;
    const std::string_view tail = path.substr(path.size() - kSetAside.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kSetAside[i]) return false;
    }
    return true;
}

}  // namespace

std::unordered_set<std::string> setAsideNamesListed(const std::vector<FileEntry>& files) {
    std::vector<const FileEntry*> candidates;
    for (const FileEntry& entry : files)
        if (endsLikeSetAside(entry.path)) candidates.push_back(&entry);
    std::unordered_set<std::string> setAside;
    if (candidates.empty()) return setAside;

    std::unordered_set<std::string> keys;
    keys.reserve(files.size());
    for (const FileEntry& entry : files) {
        try {
            keys.insert(pathKey(std::string_view(entry.path)));
        } catch (const std::exception&) {
            // A name with no narrow form is refused by the path rule anyway.
        }
    }
    for (const FileEntry* entry : candidates) {
        const std::string_view path(entry->path);
        try {
            if (keys.count(pathKey(path.substr(0, path.size() - kSetAside.size())))) setAside.insert(entry->path);
        } catch (const std::exception&) {}
    }
    return setAside;
}
