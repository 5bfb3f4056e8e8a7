/*
 * Unpacks the needed entries of one archive on several workers, each entry going through a part
 * file that is renamed into place once accepted. The archive is opened and its entries planned on
 * the calling thread; the workers then take planned items, claim the path, extract, check and
 * install. Claims and refusals are shared between threads and guard themselves with their own
 * locks. A refused entry lets the others continue, while a failed one makes the whole call fail.
 */
#include "update/bundles/bundle_extract.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "core/text.h"
#include "update/download/locked_file.h"
#include "update/launch/game_launch.h"
#include "update/steps/parallel_runner.h"
#include "update/paths/path_rule.h"
#include "update/bundles/zip_archive.h"

namespace fs = std::filesystem;

// Testing and taking happen under one lock, so two bundles cannot both win a path. If bundle 0
// claims it first, bundle 2 gets false and a repeated claim by 0 gets true. Claims are not
// released, even when the entry is later refused or fails.
bool BundleClaims::claim(const std::string& path, std::uint32_t bundle) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto [it, inserted] = owners_.emplace(path, bundle);
    return inserted || it->second == bundle;
}

// Returns a copy of the index, so the answer stays valid after the lock is released.
std::optional<std::uint32_t> BundleClaims::owner(const std::string& path) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = owners_.find(path);
    if (it == owners_.end()) return std::nullopt;
    return it->second;
}

void RefusedEntries::add(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    paths_.insert(path);
}

bool RefusedEntries::contains(const std::string& path) const {
    std::lock_guard<std::mutex> guard(lock_);
    return paths_.count(path) != 0;
}

namespace {

struct PlannedEntry {
    std::uint64_t index;
    std::string name;
    fs::path destination;
};

// The entries to write, in archive order. A name that occurs twice is written
// once, from its last entry (what writing them in turn would leave).
std::vector<PlannedEntry> planEntries(const ZipArchive& archive, const BundleExtraction& extraction) {
    std::vector<PlannedEntry> planned;
    std::unordered_map<std::string, std::size_t> position;
    const std::uint64_t count = archive.entryCount();
    for (std::uint64_t i = 0; i < count; ++i) {
        if (archive.isDirectory(i)) continue;
        std::string name = archive.entryName(i);
        // Filtering comes before the path is built, so a name that is not needed cannot make the
        // conversion throw.
        if (!passesPathRule(name) || !extraction.needed.count(name)) continue;
        fs::path destination = extraction.installDir / narrowToPath(name);  // may throw
        const auto [it, inserted] = position.emplace(name, planned.size());
        if (!inserted) planned[it->second].index = std::numeric_limits<std::uint64_t>::max();
        planned.push_back({i, std::move(name), std::move(destination)});
    }
    std::erase_if(planned, [](const PlannedEntry& e) { return e.index == std::numeric_limits<std::uint64_t>::max(); });
    return planned;
}

// For clean-up on paths that already have their result: a file that is missing or cannot be
// removed does not change it.
void removeQuietly(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

// Refused means the content does not match the manifest, and the run goes on. Failed means
// reading, writing or renaming went wrong, and the run stops.
enum class EntryResult { Installed, Refused, Failed };

// One entry through its part file into place.
EntryResult installEntry(ZipArchive& reader, const PlannedEntry& entry, const ExpectedFiles& expected) {
    std::uint64_t sizeLimit = ZipArchive::kNoSizeLimit;
    if (expected.sizes) {
        const auto size = expected.sizes->find(entry.name);
        if (size != expected.sizes->end()) sizeLimit = size->second;
    }
    // Stays null when the manifest gives no hash for this name; the entry is then installed
    // without a digest check.
    const std::string* wanted = nullptr;
    if (expected.sha256) {
        const auto hash = expected.sha256->find(entry.name);
        if (hash != expected.sha256->end()) wanted = &hash->second;
    }

    // The part file lies in the destination's own folder, so the final rename stays on one volume
    // and needs no copying.
    fs::path part = entry.destination;
    part += ".part";
    std::string digest;
    const ZipArchive::Write written = reader.extractToFile(entry.index, part, sizeLimit, wanted ? &digest : nullptr);
    if (written != ZipArchive::Write::Written) {
        removeQuietly(part);
        return written == ZipArchive::Write::TooLarge ? EntryResult::Refused : EntryResult::Failed;
    }
    if (wanted && digest != *wanted) {
        removeQuietly(part);
        return EntryResult::Refused;
    }
    // Must come before the rename, which Windows can refuse while another process holds the
    // destination open.
    moveAsideIfLocked(entry.destination);
    std::error_code ec;
    fs::rename(part, entry.destination, ec);  // replaces a link there, never follows it
    if (!ec) return EntryResult::Installed;
    removeQuietly(part);
    return EntryResult::Failed;
}

}  // namespace

bool extractBundle(const fs::path& archivePath, const BundleExtraction& extraction, std::string& error) {
    auto first = std::make_unique<ZipArchive>();
    if (!first->open(archivePath)) {
        error = kArchiveUnreadable;
        return false;
    }
    const std::vector<PlannedEntry> planned = planEntries(*first, extraction);
    if (planned.empty()) return true;

    // At least one worker and no more than there are entries: 8 threads for 3 entries gives 3, and
    // a setting of 0 gives 1.
    const int threads = std::max(1, std::min(extraction.threads, static_cast<int>(planned.size())));
    // One reader per worker: a reader is not shared between threads.
    std::vector<std::unique_ptr<ZipArchive>> readers(static_cast<std::size_t>(threads));
    // Worker 0 takes over the reader used for planning; the other workers create theirs at their
    // first entry. The planned indexes hold for all of them, as they open the same archive.
    readers[0] = std::move(first);

    std::mutex failureLock;
    // The size of the plan stands for "no entry failed", being one past the last valid item.
    std::size_t firstFailure = planned.size();
    const bool ok =
        runParallel(static_cast<std::uint32_t>(planned.size()), threads, [&](std::uint32_t item, std::int32_t worker) {
            const PlannedEntry& entry = planned[item];
            // A path held by another bundle counts as done here, so it neither stops the run nor
            // gets written twice.
            if (extraction.claims && !extraction.claims->claim(entry.name, extraction.bundle)) return true;
            auto& reader = readers[static_cast<std::size_t>(worker)];
            if (!reader) {
                reader = std::make_unique<ZipArchive>();
                reader->open(archivePath);
            }
            std::error_code ec;
            fs::create_directories(entry.destination.parent_path(), ec);
            const EntryResult result = installEntry(*reader, entry, extraction.expected);
            if (result == EntryResult::Installed) {
                prepareInstalledFile(entry.name, entry.destination);
                return true;
            }
            if (result == EntryResult::Refused) {
                if (extraction.refused) extraction.refused->add(entry.name);
                // Returning true keeps the remaining entries going; the caller learns of this one
                // through the refused set.
                return true;
            }
            std::lock_guard<std::mutex> guard(failureLock);
            // Workers finish in no fixed order, so the lowest item is kept: if items 7 and 4 both
            // fail, entry 4 is named.
            firstFailure = std::min<std::size_t>(firstFailure, item);
            return false;
        });
    if (ok) return true;
    // Without a recorded entry, the runner failed for another reason, and the general text is
    // used.
    error = firstFailure < planned.size() ? planned[firstFailure].name : std::string(kArchiveUnreadable);
    return false;
}
