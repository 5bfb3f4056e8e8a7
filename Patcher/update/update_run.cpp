#include "update/update_run.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <functional>
#include <utility>
#include <variant>
#include <vector>

#include "core/free_space.h"
#include "core/sha256.h"
#include "net/debug_log.h"
#include "net/server_manifest.h"
#include "update/bundle_decision.h"
#include "update/bundle_step.h"
#include "update/cleanup.h"
#include "update/disk_room.h"
#include "update/file_hashing.h"
#include "update/game_launch.h"
#include "update/install_record.h"
#include "update/launcher_files.h"
#include "update/leftover_sweep.h"
#include "update/manifest_source.h"
#include "update/parallel_runner.h"
#include "update/path_rule.h"
#include "update/progress_tracker.h"
#include "update/record_keeper.h"
#include "update/self_update_download.h"
#include "update/single_file_task.h"

namespace fs = std::filesystem;

namespace {

constexpr int kHashStatusEvery = 25;
constexpr std::string_view kRecordNotWritten =
    "Fichiers a jour, mais l'etat de l'installation n'a pas pu etre enregistre (voir patcher_debug.txt).";

// A name from the manifest as one line of the debug log: control bytes become "?".
std::string printable(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

// The index of the entry that counts for each usable path, the manifest's
// last one, in an open-addressing table: a node per path would cost more
// than the entry itself in a large release. Paths the rule refuses are left
// out entirely.
class LastEntries {
public:
    LastEntries(const std::vector<FileEntry>& files, const fs::path& debugLog)
        : files_(files), taken_(files.size(), false) {
        std::size_t size = 16;
        while (size < files_.size() * 2) size *= 2;
        slots_.assign(size, kEmpty);
        for (std::size_t i = 0; i < files_.size(); ++i) {
            const std::string& path = files_[i].path;
            if (passesPathRule(path)) {
                *slotOf(path) = static_cast<std::uint32_t>(i);
            } else if (isLauncherPath(path)) {
                appendDebugLog(debugLog, "LauncherFile " + printable(path) + " skipped");
            }
        }
    }

    // The entry that counts for `path`, or nullptr when the path is refused
    // or was taken before.
    const FileEntry* take(const std::string& path) {
        const std::uint32_t index = *slotOf(path);
        if (index == kEmpty || taken_[index]) return nullptr;
        taken_[index] = true;
        return &files_[index];
    }

private:
    static constexpr std::uint32_t kEmpty = 0xffffffffu;

    // The slot holding `path`, or the empty one where it belongs.
    std::uint32_t* slotOf(const std::string& path) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = std::hash<std::string_view>{}(path) & mask;
        while (slots_[i] != kEmpty && files_[slots_[i]].path != path) i = (i + 1) & mask;
        return &slots_[i];
    }

    const std::vector<FileEntry>& files_;
    std::vector<std::uint32_t> slots_;
    std::vector<bool> taken_;
};

// What the threaded stat found for one entry.
enum class OnDisk : std::uint8_t {
    Unusable,   // the name cannot be used here
    Missing,    // nothing at the name
    Vouched,    // present and recorded with this digest: trusted unread
    SizeMatch,  // a file of the listed size, to be hashed
    Differs,    // anything else: fetched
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
    for (const FileEntry& listed : manifest.files)
        if (const FileEntry* entry = last.take(listed.path)) items.push_back(ScanItem{entry});
    return items;
}

// A recorded digest vouches for a present file; without a map the record is
// a copy of the manifest and vouches for every entry that counts.
bool vouchedFor(const RecordedHashes* recorded, const FileEntry& entry) {
    if (recorded == nullptr) return true;
    const auto rec = recorded->find(entry.path);
    return rec != recorded->end() && rec->second == entry.sha256;
}

// The stat calls of a large install dominate a rescan; they run on a few
// threads, each item's answer kept for the scan proper, which reads them in
// order. The full names are made here and dropped at once: held for every
// entry they would outweigh the manifest.
void statItems(std::vector<ScanItem>& items, const fs::path& installDir, const RecordedHashes* recorded) {
    constexpr std::size_t kChunk = 512;
    const auto chunks = static_cast<std::uint32_t>((items.size() + kChunk - 1) / kChunk);
    const unsigned cores = std::thread::hardware_concurrency();
    const int threads = static_cast<int>(std::clamp(cores, 1u, 8u));
    runParallel(chunks, threads, [&](std::uint32_t chunk, std::int32_t) {
        const std::size_t end = std::min(items.size(), (chunk + 1) * kChunk);
        for (std::size_t i = chunk * kChunk; i < end; ++i) {
            ScanItem& item = items[i];
            const auto full = gameFilePath(installDir, item.entry->path);
            if (!full) continue;
            std::error_code ec;
            const fs::file_status status = fs::status(*full, ec);
            if (ec || !fs::exists(status)) {
                item.state = OnDisk::Missing;
            } else if (vouchedFor(recorded, *item.entry)) {
                item.state = OnDisk::Vouched;
            } else {
                const std::uintmax_t size = fs::file_size(*full, ec);
                item.state = !ec && size == item.entry->size ? OnDisk::SizeMatch : OnDisk::Differs;
            }
        }
        return true;
    });
}

struct ScanResult {
    std::vector<const FileEntry*> toFetch;
    std::vector<const FileEntry*> found;  // on disk with the listed digest, to be recorded
    std::uint64_t filesTotal = 0;
};

// Hashes the items whose size matched, in list order as far as the status
// lines show ("(1)", then one every kHashStatusEvery files as each is taken
// up); correct[i] tells whether item i has its listed digest. Throws when the
// files could not be hashed.
std::vector<bool> hashSizeMatches(UiChannel& events, const fs::path& installDir, const std::vector<ScanItem>& items) {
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
            correct[job.tag] = digest == items[job.tag].entry->sha256;
        });
    if (!hashed) throw std::runtime_error("the files on disk could not be hashed");
    return correct;
}

// Vouched files are only tested for existence; the others are sized and, when
// the size matches, hashed. A path listed twice is examined once; a launcher
// file's entry is skipped with a line in `debugLog`. `recorded` is nullptr
// when the record is a copy of the manifest.
ScanResult scanDisk(UiChannel& events, const fs::path& installDir, const ServerManifest& manifest,
                    const RecordedHashes* recorded, const fs::path& debugLog) {
    ScanResult result;
    std::vector<ScanItem> items = scanItems(manifest, debugLog);
    statItems(items, installDir, recorded);
    const std::vector<bool> correct = hashSizeMatches(events, installDir, items);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ScanItem& item = items[i];
        if (item.state == OnDisk::Unusable || item.state == OnDisk::Vouched) continue;
        if (correct[i]) {
            result.found.push_back(item.entry);
        } else {
            result.toFetch.push_back(item.entry);
            result.filesTotal += item.entry->size;
        }
    }
    return result;
}

class UpdateRun {
public:
    UpdateRun(UiChannel& events, const PatcherContext& context, const RunSeams& seams)
        : events_(events),
          context_(context),
          clock_(seams.clock ? *seams.clock : systemStepClock()),
          dir_(context.installDir),
          recordPath_(dir_ / kInstallRecordName),
          manifestMaxBytes_(seams.manifestMaxBytes),
          launcherInstall_(seams.launcherInstall),
          freeSpace_(seams.freeSpace ? seams.freeSpace : FreeSpaceProbe(freeDiskSpace)),
          session_(sessionOptionsFor(context, seams.http)) {}

    ~UpdateRun() { session_.close(); }

    UpdateOutcome run() {
        const UpdateOutcome outcome = steps();
        // A stop shows as a failure of whatever it interrupted; every failing
        // path has already written the record.
        if (!context_.stopRequested || !context_.stopRequested->load() || outcome == UpdateOutcome::UpToDate ||
            outcome == UpdateOutcome::Updated || outcome == UpdateOutcome::SelfUpdatePending)
            return outcome;
        PostStatus(events_, kUpdateStopped);
        return UpdateOutcome::Stopped;
    }

private:
    UpdateOutcome steps() {
        sweepLeftovers(dir_);
        PostStatus(events_, "Connexion au serveur de patch...");
        ManifestReceipt receipt =
            receiveManifest(session_, context_.baseUrl, context_.releaseKey, manifestMaxBytes_);
        if (const auto* failure = std::get_if<ManifestFailure>(&receipt)) return notReceived(*failure);
        ReceivedManifest& received = std::get<ReceivedManifest>(receipt);
        manifestText_ = std::move(received.text);
        manifest_ = std::move(received.manifest);
        PostServerState(events_, true);
        if (isRollback()) {
            playOffline("Manifest de patch plus ancien que la version installee.", true);
            return UpdateOutcome::Offline;
        }
        sweepSetAsideFiles(dir_, manifest_);
        sweepStaleBundleParts(dir_, manifest_);
        if (selfUpdate()) return UpdateOutcome::SelfUpdatePending;
        try {
            return updateFiles();
        } catch (const std::exception&) {
            // The hash provider could not be opened, or a name could not be used.
            PostReady(events_, clientPresent(dir_));
            return UpdateOutcome::Failed;
        }
    }

    // How the run ends without a manifest: an address or a connection that
    // cannot be used and a text that is no manifest fail the run; anything
    // else leaves the installed game to be played offline.
    UpdateOutcome notReceived(const ManifestFailure& failure) {
        switch (failure.cause) {
        case ManifestFailure::Cause::NoConnection:
            PostStatus(events_, manifestFailureText(failure));
            PostServerState(events_, false);
            PostReady(events_, clientPresent(dir_));
            return UpdateOutcome::Failed;
        case ManifestFailure::Cause::Unparsable:
            PostServerState(events_, true);
            PostStatus(events_, manifestFailureText(failure));
            PostReady(events_, false);
            return UpdateOutcome::Failed;
        case ManifestFailure::Cause::Unreachable:
        case ManifestFailure::Cause::ServerError:
        case ManifestFailure::Cause::TooLarge:
        case ManifestFailure::Cause::Unsigned: break;
        }
        playOffline(manifestFailureText(failure));
        return UpdateOutcome::Offline;
    }

    // A manifest that cannot be used: the installed files are played as they
    // are. The server shows offline unless it answered with a usable one.
    void playOffline(std::string_view why, bool serverAnswered = false) {
        PostStatus(events_, why);
        if (!serverAnswered) PostServerState(events_, false);
        const bool client = clientPresent(dir_);
        if (client) PostStatus(events_, "Hors ligne : utilisation des fichiers deja installes.");
        PostReady(events_, client);
    }

    // With the publisher's key, a signed manifest older than the installed
    // version is an old release served again (a rollback): refused.
    bool isRollback() {
        if (context_.releaseKey.empty()) return false;
        std::int32_t installed = 0;
        RecordedHashes recorded;
        readRecord(installed, recorded);
        return manifest_.version < installed;
    }

    // True when the record is a byte-for-byte copy of the manifest (what a
    // complete update leaves): its hashes are then the manifest's own, and
    // are not built unless a step needs them. Otherwise `recorded` gets them.
    bool readRecord(std::int32_t& installed, RecordedHashes& recorded) const {
        if (installRecordIsCopyOf(recordPath_, manifestText_)) {
            installed = manifest_.version;
            return true;
        }
        recorded = readInstallRecord(recordPath_, installed);
        return false;
    }

    UpdateOutcome upToDate() {
        dropStagedInstallRecord(recordPath_);
        postComplete();
        PostStatus(events_, "A jour.");
        PostReady(events_, true);
        return UpdateOutcome::UpToDate;
    }

    // True when a newer patcher was downloaded and the swap was asked for.
    // With a host that installs it itself, the run goes on (false) after it.
    bool selfUpdate() {
        if (manifest_.patcherVersion <= context_.patcherBuild || manifest_.patcherUrl.empty() ||
            !session_.secure())
            return false;
        if (launcherInstall_ && launcherIsPublished()) return false;
        PostStatus(events_, "Mise a jour du patcher...");
        if (!downloadNewPatcher(session_, manifestText_, manifest_, dir_)) {
            PostStatus(events_, "Echec de la mise a jour du patcher, poursuite avec la version actuelle.");
            return false;
        }
        if (!launcherInstall_) {
            PostApplySelfUpdate(events_);
            return true;
        }
        PostStatus(events_, launcherInstall_->install()
                                ? "Nouveau patcher installe, poursuite de la mise a jour du jeu."
                                : "Echec de l installation du nouveau patcher, poursuite avec la version actuelle.");
        return false;
    }

    // The installed launcher already is the published one (a host that stays
    // at its own build must not fetch it again at every run).
    bool launcherIsPublished() const {
        const std::optional<std::string> expected = publishedPatcherDigest(manifestText_);
        if (!expected || !isDigestText(*expected)) return false;
        std::error_code ec;
        if (!fs::is_regular_file(launcherInstall_->launcher, ec)) return false;
        return Sha256Hasher().hashFile(launcherInstall_->launcher) == *expected;
    }

    UpdateOutcome updateFiles() {
        std::int32_t installed = 0;
        RecordedHashes recorded;
        const bool recordIsManifest = readRecord(installed, recorded);
        PostVersions(events_, installed, manifest_.version);
        // The manifest text is what the record becomes once every file is in
        // place. A record that is its copy already holds it, so it is let go
        // now; otherwise it is kept on disk beside the record once files are
        // to be fetched. Either way it is not held through the steps.
        if (recordIsManifest) std::string().swap(manifestText_);

        const ScanResult scan = scanDisk(events_, dir_, manifest_, recordIsManifest ? nullptr : &recorded,
                                         context_.debugLogPath());
        if (scan.found.empty() && scan.toFetch.empty()) return upToDate();
        // A record that is the manifest's copy holds the manifest's hashes.
        RecordKeeper record(recordPath_, recordIsManifest ? recordedHashesOf(manifest_) : std::move(recorded),
                            installed, clock_);
        if (!scan.found.empty()) {
            for (const FileEntry* entry : scan.found) record.record(*entry);
            PostStatus(events_, std::to_string(scan.found.size()) +
                                    " fichier(s) deja corrects retrouves sur le disque.");
            record.write();
        }
        if (scan.toFetch.empty()) return upToDate();

        BundleDecision decision = decideBundles(events_, scan.toFetch, manifest_.bundles);
        if (!roomForDownloads(decision, scan.toFetch)) {
            PostReady(events_, clientPresent(dir_));
            return UpdateOutcome::Failed;
        }
        // A record that is the manifest's copy is still untouched here: it
        // vouches for every present file, so the scan found none to record.
        const bool recordStaged = recordIsManifest ? stageInstallRecordCopy(recordPath_)
                                                   : stageInstallRecord(recordPath_, manifestText_);
        if (recordStaged) std::string().swap(manifestText_);
        const StepContext step{.installDir = dir_, .session = session_, .events = events_, .clock = clock_};
        const bool bundlesDelivered = runBundleStep({.context = step,
                                                     .record = record,
                                                     .decision = decision,
                                                     .manifest = manifest_,
                                                     .connectionCount = context_.connections});
        std::vector<const FileEntry*> singles;
        std::uint64_t singlesTotal = 0;
        for (const FileEntry* entry : scan.toFetch) {
            if (decision.covered.count(entry->path)) continue;
            singles.push_back(entry);
            singlesTotal += entry->size;
        }

        bool delivered = bundlesDelivered;
        if (delivered && !singles.empty()) {
            ProgressTracker tracker(events_, clock_);
            tracker.start(singlesTotal, static_cast<std::uint32_t>(singles.size()));
            record.writeEvery(SingleFileStep::kRecordEvery);
            const SingleFileStep singleFiles{
                .context = step, .record = record, .singles = singles, .tracker = tracker};
            delivered = runParallel(static_cast<std::uint32_t>(singles.size()), context_.connections,
                                    std::ref(singleFiles), context_.stopRequested);
            record.writeEvery(0);   // the record's last write of the run follows
        }

        if (!delivered) {
            if (recordStaged) dropStagedInstallRecord(recordPath_);
            record.write();
            PostReady(events_, clientPresent(dir_));
            return UpdateOutcome::Failed;
        }
        // Without a staged copy nor the text (the copy could not be made and
        // has its line in the debug log), the record stays as the steps left it.
        const bool recordWritten = recordStaged        ? commitStagedInstallRecord(recordPath_)
                                   : !recordIsManifest ? replaceInstallRecord(recordPath_, manifestText_)
                                                       : false;
        residualFileCleanup(events_, manifest_, dir_);
        obsoleteItemCleanup(events_, manifest_, dir_);
        if (recordWritten) {
            PostVersions(events_, manifest_.version, manifest_.version);
            PostStatus(events_, "Pret a jouer.");
        } else {
            // Every file is in place and verified, so the game may be played;
            // the record still holds the previous state, which the next run
            // checks again on disk.
            PostStatus(events_, kRecordNotWritten);
        }
        PostReady(events_, true);
        return UpdateOutcome::Updated;
    }

    // False, after saying how much is needed and how much is free, when the
    // fetches cannot fit on the disk. A disk that cannot tell is not in the way.
    bool roomForDownloads(const BundleDecision& decision, const std::vector<const FileEntry*>& toFetch) {
        const std::optional<std::uint64_t> free = freeSpace_(dir_);
        const std::uint64_t needed = bytesToWrite(decision, toFetch);
        if (!free || needed <= *free) return true;
        PostStatus(events_, notEnoughSpaceText(needed, *free));
        return false;
    }

    // A full bar for an installation found complete: every listed file, all of
    // its bytes.
    void postComplete() {
        ProgressRecord record;
        record.percent = 100;
        for (const FileEntry& entry : manifest_.files) record.totalBytes += entry.size;
        record.downloadedBytes = record.totalBytes;
        record.fileIndex = record.fileCount = static_cast<std::int32_t>(manifest_.files.size());
        PostProgress(events_, record);
    }

    UiChannel& events_;
    const PatcherContext& context_;
    StepClock& clock_;
    const fs::path dir_;
    const fs::path recordPath_;
    const std::uint64_t manifestMaxBytes_;
    const LauncherInstall* launcherInstall_;
    const FreeSpaceProbe freeSpace_;
    HttpSession session_;
    std::string manifestText_;
    ServerManifest manifest_;
};

}  // namespace

UpdateOutcome runUpdate(UiChannel& events, const PatcherContext& context, const RunSeams& seams) {
    return UpdateRun(events, context, seams).run();
}
