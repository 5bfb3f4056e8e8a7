#include "update/update_run.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "core/free_space.h"
#include "core/sha256.h"
#include "net/debug_log.h"
#include "net/server_manifest.h"
#include "update/bundles/bundle_decision.h"
#include "update/bundles/bundle_step.h"
#include "update/cleanup/cleanup.h"
#include "update/cleanup/dropped_files.h"
#include "update/steps/disk_room.h"
#include "update/download/failure_text.h"
#include "update/disk_scan.h"
#include "update/launch/game_launch.h"
#include "update/record/install_record.h"
#include "update/cleanup/leftover_sweep.h"
#include "update/manifest_source.h"
#include "update/steps/parallel_runner.h"
#include "update/steps/progress_tracker.h"
#include "update/record/record_keeper.h"
#include "update/record/trust_state.h"
#include "update/download/manifest_from_mirrors.h"
#include "update/download/self_update_download.h"
#include "update/download/server_list.h"
#include "update/record/mirror_memory.h"
#include "update/launch/launcher_health.h"
#include "update/steps/single_file_step.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordNotWritten =
    "Fichiers a jour, mais l'etat de l'installation n'a pas pu etre enregistre (voir patcher_debug.txt).";

class UpdateRun {
public:
    UpdateRun(UiChannel& events, const PatcherContext& context, const RunSeams& seams, const UpdateRequest& request,
              std::stop_token stop)
        : events_(events),
          stop_(stop),
          context_(context),
          clock_(seams.clock ? *seams.clock : systemStepClock()),
          dir_(context.installDir),
          recordPath_(dir_ / kInstallRecordName),
          manifestMaxBytes_(seams.manifestMaxBytes),
          launcherInstall_(request.launcherInstall),
          gameFilesOnly_(request.gameFilesOnly),
          freeSpace_(seams.freeSpace ? seams.freeSpace : FreeSpaceProbe(freeDiskSpace)),
          realDisk_(!seams.freeSpace),
          sessionOptions_(sessionOptionsFor(context, seams.http, std::move(stop))),
          wallClock_(seams.wallClock),
          session_(sessionOptions_) {}

    ~UpdateRun() { session_.close(); }

    UpdateOutcome run() {
        const UpdateOutcome outcome = steps();
        // A stop shows as a failure of whatever it interrupted; every failing
        // path has already written the record.
        if (!stop_.stop_requested() || outcome == UpdateOutcome::UpToDate || outcome == UpdateOutcome::Updated ||
            outcome == UpdateOutcome::SelfUpdatePending)
            return outcome;
        PostStatus(events_, kUpdateStopped);
        return UpdateOutcome::Stopped;
    }

private:
    UpdateOutcome steps() {
        sweepLeftovers(dir_);
        PostStatus(events_, "Connexion au serveur de patch...");
        std::string mirror;  // the one that gave the manifest, when the base could not
        ManifestReceipt receipt =
            receiveManifestOrFromMirror(session_, context_.baseUrl, context_.releaseKey, manifestMaxBytes_, dir_,
                                        sessionOptions_, mirror, {dir_, wallClock_});
        if (const auto* failure = std::get_if<ManifestFailure>(&receipt)) return notReceived(*failure);
        if (!mirror.empty()) PostStatus(events_, manifestFromMirrorText(mirror));
        ReceivedManifest& received = std::get<ReceivedManifest>(receipt);
        rollbackKey_ = std::move(received.rollbackKey);
        recordBarsOlder_ = received.recordBarsOlder;
        manifestText_ = std::move(received.text);
        manifest_ = std::move(received.manifest);
        PostServerState(events_, true);
        if (const std::optional<std::string_view> refusal = whyRefused()) {
            playOffline(*refusal, true);
            return UpdateOutcome::Offline;
        }
        chooseServers(mirror);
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
        case ManifestFailure::Cause::Unsigned:
        case ManifestFailure::Cause::Unverifiable: break;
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
    // version (the record's, or the highest ever found complete) is an old
    // release served again (a rollback), and one of the installed version
    // with other bytes than the manifest accepted for it is a second signing
    // of that number: both refused, with the status line that says why.
    std::optional<std::string_view> whyRefused() {
        if (context_.releaseKey.empty()) return std::nullopt;
        manifestDigest_ = manifestDigestOf(manifestText_);
        std::int32_t installed = 0;
        RecordedHashes recorded;
        readRecord(installed, recorded);
        return refusedRelease(dir_, rollbackKey_, manifest_.version, manifestDigest_, recordBarsOlder_ ? installed : 0);
    }

    // Every listed file is verified in place: the signed release's version and
    // manifest are remembered at once, whatever becomes of the record.
    void noteReleaseInPlace() { noteAcceptedVersion(dir_, rollbackKey_, manifest_.version, manifestDigest_); }

    // The servers the files come from: the base, then the manifest's mirrors
    // (behind them when the manifest itself came from a mirror), which the
    // next run remembers.
    void chooseServers(const std::string& manifestMirror) {
        const bool trusted = !context_.releaseKey.empty() || session_.secure() || !manifestMirror.empty();
        const std::vector<std::string> mirrors = usableMirrors(manifest_.mirrors, trusted, context_.debugLogPath());
        rememberMirrors(dir_, mirrors, context_.debugLogPath());
        servers_ = std::make_unique<ServerList>(session_, context_.baseUrl);
        servers_->tellMirrorsTo(events_);
        for (const std::string& url : mirrors) servers_->addMirror(url, sessionOptions_);
        if (!manifestMirror.empty()) servers_->putBaseLast();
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

    // `previous`: the record's hashes when it is no copy of the manifest.
    UpdateOutcome upToDate(const RecordedHashes* previous) {
        noteReleaseInPlace();
        dropStagedInstallRecord(recordPath_);
        if (previous) saveDroppedFiles(dir_, *previous, manifest_);
        removeDroppedFiles(events_, dir_, manifest_, context_.debugLogPath());
        postComplete();
        PostStatus(events_, "A jour.");
        PostReady(events_, true);
        return UpdateOutcome::UpToDate;
    }

    // True when a newer patcher was downloaded and the swap was asked for.
    // With a host that installs it itself, the run goes on (false) after it.
    bool selfUpdate() {
        if (gameFilesOnly_ || manifest_.patcherVersion <= context_.patcherBuild || manifest_.patcherUrl.empty())
            return false;
        if (!session_.secure()) {
            appendDebugLog(context_.debugLogPath(), plainHttpPatcherLine(manifest_));
            return false;
        }
        if (launcherInstall_ && launcherIsPublished()) return false;
        if (const auto refused = refusedLauncherDigest(dir_);
            refused && publishedPatcherDigest(manifestText_) == refused) {
            appendDebugLog(context_.debugLogPath(), refusedPatcherLine(manifest_));
            return false;
        }
        PostStatus(events_, "Mise a jour du patcher...");
        if (!downloadNewPatcher(session_, manifestText_, manifest_, dir_)) {
            PostStatus(events_, "Echec de la mise a jour du patcher, poursuite avec la version actuelle.");
            return false;
        }
        if (!launcherInstall_) return true;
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

        const DiskScan scan =
            scanDisk(events_, dir_, manifest_, recordIsManifest ? nullptr : &recorded, context_.debugLogPath());
        if (scan.found.empty() && scan.toFetch.empty()) return upToDate(recordIsManifest ? nullptr : &recorded);
        // A record that is the manifest's copy holds the manifest's hashes.
        RecordKeeper record(recordPath_, recordIsManifest ? recordedHashesOf(manifest_) : std::move(recorded),
                            installed, clock_);
        if (!scan.found.empty()) {
            for (const FileEntry* entry : scan.found) record.record(*entry);
            PostStatus(events_,
                       std::to_string(scan.found.size()) + " fichier(s) deja corrects retrouves sur le disque.");
            record.write();
        }
        if (scan.toFetch.empty()) return upToDate(recordIsManifest ? nullptr : &record.atStart());
        // Part files of names this release no longer lists: a walk of the
        // installation, taken only by a run that fetches.
        sweepStaleFileParts(dir_, manifest_);

        BundleDecision decision = decideBundles(events_, scan.toFetch, manifest_.bundles, &scan.bases);
        if (!roomForDownloads(decision, scan.toFetch, scan.bases)) {
            PostReady(events_, clientPresent(dir_));
            return UpdateOutcome::Failed;
        }
        // A record that is the manifest's copy is still untouched here: it
        // vouches for every present file, so the scan found none to record.
        const bool recordStaged =
            recordIsManifest ? stageInstallRecordCopy(recordPath_) : stageInstallRecord(recordPath_, manifestText_);
        if (recordStaged) std::string().swap(manifestText_);
        const StepContext step{
            .installDir = dir_, .session = session_, .events = events_, .clock = clock_, .servers = *servers_};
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
            singlesTotal += fetchBytes(*entry, &scan.bases);
        }

        bool delivered = bundlesDelivered;
        if (delivered && !singles.empty()) {
            ProgressTracker tracker(events_, clock_);
            tracker.start(singlesTotal, static_cast<std::uint32_t>(singles.size()));
            record.writeEvery(SingleFileStep::kRecordEvery);
            const SingleFileStep singleFiles{
                .context = step, .record = record, .singles = singles, .tracker = tracker, .bases = &scan.bases};
            delivered = runParallel(static_cast<std::uint32_t>(singles.size()), context_.connections,
                                    std::ref(singleFiles), stop_);
            record.writeEvery(0);  // the record's last write of the run follows
        }

        if (!delivered) {
            if (recordStaged) dropStagedInstallRecord(recordPath_);
            record.write();
            PostReady(events_, clientPresent(dir_));
            return UpdateOutcome::Failed;
        }
        noteReleaseInPlace();
        if (!recordIsManifest) saveDroppedFiles(dir_, record.atStart(), manifest_);  // before the record forgets them
        // Without a staged copy nor the text (the copy could not be made and
        // has its line in the debug log), the record stays as the steps left it.
        const bool recordWritten = recordStaged        ? commitStagedInstallRecord(recordPath_)
                                   : !recordIsManifest ? replaceInstallRecord(recordPath_, manifestText_)
                                                       : false;
        // Before the residual sweep, which then says only what the player left.
        removeDroppedFiles(events_, dir_, manifest_, context_.debugLogPath());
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
    bool roomForDownloads(const BundleDecision& decision, const std::vector<const FileEntry*>& toFetch,
                          const BaseDigests& bases) {
        const std::optional<std::uint64_t> free = freeSpace_(dir_);
        if (!free) return true;
        // The staged manifest and the record written beside itself are each about the manifest's size.
        std::error_code ec;
        const std::uint64_t manifestBytes =
            manifestText_.empty() ? static_cast<std::uint64_t>(fs::file_size(recordPath_, ec)) : manifestText_.size();
        const RoomInputs inputs{.installDir = dir_,
                                .allocationUnit = realDisk_ ? diskAllocationUnit(dir_) : 1,
                                .bundlesAtOnce = static_cast<std::uint32_t>(std::max(context_.connections, 1)),
                                .ownFilesBytes = ec ? 0 : 2 * manifestBytes,
                                .bases = &bases};
        const std::uint64_t needed = bytesToWrite(decision, toFetch, inputs);
        if (needed <= *free) return true;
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
    const std::stop_token stop_;
    const PatcherContext& context_;
    StepClock& clock_;
    const fs::path dir_;
    const fs::path recordPath_;
    const std::uint64_t manifestMaxBytes_;
    const LauncherInstall* launcherInstall_;
    const bool gameFilesOnly_;
    const FreeSpaceProbe freeSpace_;
    const bool realDisk_;                      // a probe stands for a disk whose allocation unit is one byte
    const HttpSessionOptions sessionOptions_;  // the base's, and each mirror's
    const WallClock wallClock_;
    std::string rollbackKey_;  // see ReceivedManifest
    bool recordBarsOlder_ = true;
    HttpSession session_;
    std::unique_ptr<ServerList> servers_;  // once the manifest is accepted
    std::string manifestText_;
    std::string manifestDigest_;  // with a key: the SHA-256 of the manifest's bytes
    ServerManifest manifest_;
};

}  // namespace

UpdateOutcome runUpdate(UiChannel& events, const PatcherContext& context, const RunSeams& seams,
                        const UpdateRequest& request, std::stop_token stop) {
    return UpdateRun(events, context, seams, request, std::move(stop)).run();
}
