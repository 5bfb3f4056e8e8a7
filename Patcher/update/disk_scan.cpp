#include "update/disk_scan.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>

#include "core/tree_file_sizes.h"
#include "net/debug_log.h"
#include "net/server_manifest.h"
#include "update/file_hashing.h"
#include "update/paths/launcher_files.h"
#include "update/steps/parallel_runner.h"
#include "update/paths/path_rule.h"
#include "update/paths/set_aside_names.h"

namespace fs = std::filesystem;

namespace {

constexpr int kHashStatusEvery = 25;

// A name from the manifest as one line of the debug log: control bytes become "?".
std::string printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

// Runs `range(begin, end)` over 0 .. count-1 in chunks on a few threads.
template <typename Range>
void forChunks(std::size_t count, const Range& range) {
    constexpr std::size_t kChunk = 512;
    const auto chunks = static_cast<std::uint32_t>((count + kChunk - 1) / kChunk);
    const unsigned cores = std::thread::hardware_concurrency();
    const int threads = static_cast<int>(std::clamp(cores, 1u, 8u));
    runParallel(chunks, threads, [&](std::uint32_t chunk, std::int32_t) {
        range(chunk * kChunk, std::min(count, (chunk + 1) * kChunk));
        return true;
    });
}

// The index of the entry that counts for each usable path, the manifest's
// last one, in an open-addressing table: a node per path would cost more
// than the entry itself in a large release. Paths the rule refuses are left
// out entirely. The rule and the hash of each path, the costly part, are
// worked out on a few threads first.
class LastEntries {
public:
    LastEntries(const std::vector<FileEntry>& files, const fs::path& debugLog)
        : files_(files),
          hashes_(files.size()),
          usable_(files.size(), 0),
          taken_(files.size(), false) {
        forChunks(files_.size(), [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                usable_[i] = passesPathRule(files_[i].path) ? 1 : 0;
                hashes_[i] = static_cast<std::uint32_t>(std::hash<std::string_view>{}(files_[i].path));
            }
        });
        const std::unordered_set<std::string> setAside = setAsideNamesListed(files_);
        std::size_t size = 16;
        while (size < files_.size() * 2) size *= 2;
        slots_.assign(size, kEmpty);
        for (std::size_t i = 0; i < files_.size(); ++i) {
            if (usable_[i] && !setAside.empty() && setAside.count(files_[i].path)) {
                usable_[i] = 0;
                appendDebugLog(debugLog, "SetAsideName " + printable(files_[i].path) +
                                             " skipped: a listed file in use is moved there");
            }
            if (usable_[i]) {
                *slotOf(i) = static_cast<std::uint32_t>(i);
            } else if (isLauncherPath(files_[i].path)) {
                appendDebugLog(debugLog, "LauncherFile " + printable(files_[i].path) + " skipped");
            }
        }
    }

    // The entry that counts for the path of entry `listed`, or nullptr when
    // the path is refused or was taken before.
    const FileEntry* take(std::size_t listed) {
        if (!usable_[listed]) return nullptr;
        const std::uint32_t index = *slotOf(listed);
        if (taken_[index]) return nullptr;
        taken_[index] = true;
        return &files_[index];
    }

private:
    static constexpr std::uint32_t kEmpty = 0xffffffffu;

    // The slot holding the path of entry `listed`, or the empty one where it belongs.
    std::uint32_t* slotOf(std::size_t listed) {
        const std::size_t mask = slots_.size() - 1;
        const std::string& path = files_[listed].path;
        std::size_t i = hashes_[listed] & mask;
        while (slots_[i] != kEmpty && files_[slots_[i]].path != path) i = (i + 1) & mask;
        return &slots_[i];
    }

    const std::vector<FileEntry>& files_;
    std::vector<std::uint32_t> hashes_;  // enough for the table's mask
    std::vector<char> usable_;           // bytes, each written by one thread
    std::vector<std::uint32_t> slots_;
    std::vector<bool> taken_;
};

// What the threaded stat found for one entry.
enum class OnDisk : std::uint8_t {
    Unusable,   // the name cannot be used here
    Missing,    // no regular file at the name
    Vouched,    // of the listed size and recorded with this digest: trusted unread
    SizeMatch,  // of the listed size, not vouched for: to be hashed
    Differs,    // of another size: fetched
};

struct ScanItem {
    const FileEntry* entry;
    OnDisk state = OnDisk::Unusable;
};

// The entries the scan examines, in manifest order: one per usable path, at
// the place of its first listing, with its last entry's values.
std::vector<ScanItem> scanItems(const ServerManifest& manifest, const fs::path& debugLog) {
    LastEntries last(manifest.files, debugLog);
    std::vector<ScanItem> items;
    items.reserve(manifest.files.size());
    for (std::size_t listed = 0; listed < manifest.files.size(); ++listed)
        if (const FileEntry* entry = last.take(listed)) items.push_back(ScanItem{entry});
    return items;
}

// A recorded digest vouches for a present file; without a map the record is
// a copy of the manifest and vouches for every entry that counts.
bool vouchedFor(const RecordedHashes* recorded, const FileEntry& entry) {
    if (recorded == nullptr) return true;
    const auto rec = recorded->find(entry.path);
    return rec != recorded->end() && rec->second == entry.sha256;
}

// The stat calls of a large install dominate a rescan: one per item, which
// gives the size too, on a few threads, each item's answer kept for the scan
// proper, which reads them in order. The items are in manifest order, where
// the files of a folder follow each other: each thread's chunk looks them up
// folder by folder, and no full name is made.
void statItems(std::vector<ScanItem>& items, const fs::path& installDir, const RecordedHashes* recorded) {
    forChunks(items.size(), [&](std::size_t begin, std::size_t end) {
        TreeFileSizes sizes(installDir);
        for (std::size_t i = begin; i < end; ++i) {
            ScanItem& item = items[i];
            const TreeFileSize found = sizes.sizeOf(item.entry->path);
            if (!found.nameUsable) continue;
            // A file of another size differs whatever the record says of it
            // (cut short or replaced since); same-size damage is left to verify.
            if (!found.size) {
                item.state = OnDisk::Missing;
            } else if (*found.size != item.entry->size) {
                item.state = OnDisk::Differs;
            } else {
                item.state = vouchedFor(recorded, *item.entry) ? OnDisk::Vouched : OnDisk::SizeMatch;
            }
        }
    });
}

// Hashes the items whose size matched, in list order as far as the status
// lines show ("(1)", then one every kHashStatusEvery files as each is taken
// up); correct[i] tells whether item i has its listed digest, and `wrong`
// gets the digest of each item found wrong that lists cheaper forms. Throws
// when the files could not be hashed.
std::vector<bool> hashSizeMatches(UiChannel& events, const fs::path& installDir, const std::vector<ScanItem>& items,
                                  BaseDigests& wrong) {
    std::vector<bool> correct(items.size(), false);
    int hashedCount = 0;
    std::size_t next = 0;
    const bool hashed = hashFiles(
        1, FileHashing::VectorLanesWherePossible,
        [&](LaneFileHasher::Job& job) {
            for (; next < items.size(); ++next) {
                if (items[next].state != OnDisk::SizeMatch) continue;
                if (hashedCount++ % kHashStatusEvery == 0)
                    PostStatus(events,
                               "Verification des fichiers deja presents (" + std::to_string(hashedCount) + ")...");
                job.path = *gameFilePath(installDir, items[next].entry->path);
                job.tag = static_cast<std::uint32_t>(next++);
                return true;
            }
            return false;
        },
        {},
        [&](const LaneFileHasher::Job& job, const std::string& digest, std::uint64_t) {
            const FileEntry& entry = *items[job.tag].entry;
            correct[job.tag] = digest == entry.sha256;
            if (!correct[job.tag] && !entry.forms.empty()) wrong[&entry] = digest;
        });
    if (!hashed) throw std::runtime_error("the files on disk could not be hashed");
    return correct;
}

}  // namespace

DiskScan scanDisk(UiChannel& events, const fs::path& installDir, const ServerManifest& manifest,
                  const RecordedHashes* recorded, const fs::path& debugLog) {
    DiskScan result;
    std::vector<ScanItem> items = scanItems(manifest, debugLog);
    statItems(items, installDir, recorded);
    const std::vector<bool> correct = hashSizeMatches(events, installDir, items, result.bases);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ScanItem& item = items[i];
        if (item.state == OnDisk::Unusable || item.state == OnDisk::Vouched) continue;
        if (correct[i]) {
            result.found.push_back(item.entry);
        } else {
            result.toFetch.push_back(item.entry);
            result.filesTotal += item.entry->size;
            if (item.state == OnDisk::Differs && recorded && !item.entry->forms.empty()) {
                const auto rec = recorded->find(item.entry->path);
                // A record that vouches for the new digest of a file of another
                // size says nothing of what the file now is.
                if (rec != recorded->end() && !rec->second.empty() && rec->second != item.entry->sha256)
                    result.bases[item.entry] = rec->second;
            }
        }
    }
    return result;
}
