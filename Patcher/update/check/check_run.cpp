#include "update/check/check_run.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <variant>

#include "net/http_session.h"
#include "net/server_manifest.h"
#include "update/download/manifest_from_mirrors.h"
#include "update/file_hashing.h"
#include "update/launch/game_launch.h"
#include "update/record/install_record.h"
#include "update/record/trust_state.h"
#include "update/manifest_source.h"
#include "update/paths/path_rule.h"
#include "update/paths/set_aside_names.h"
#include "update/steps/progress_tracker.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kProgressEvery = 50;
constexpr std::uint32_t kStatusEvery = 500;
// Problem files named one status line each; the rest are counted.
constexpr std::size_t kNamedProblems = 40;

// The entries that take part, in manifest order. Their full names are made
// again by the workers: held for every entry they would outweigh the manifest.
std::vector<const FileEntry*> examinedEntries(const ServerManifest& manifest, const fs::path& installDir) {
    const std::unordered_set<std::string> setAside = setAsideNamesListed(manifest.files);
    std::vector<const FileEntry*> entries;
    entries.reserve(manifest.files.size());
    for (const FileEntry& entry : manifest.files)
        if (gameFilePath(installDir, entry.path) && !setAside.count(entry.path)) entries.push_back(&entry);
    return entries;
}

enum class FileState { Ok, Missing, Corrupt };

// What a file's size alone tells: Missing or Corrupt, or nothing (it must be
// hashed).
std::optional<FileState> stateBeforeHashing(const FileEntry& entry, const fs::path& full) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(full, ec);
    if (ec) {
        // Told apart only when the size cannot be had: one stat for a present file.
        const bool exists = fs::exists(full, ec);
        return ec || !exists ? FileState::Missing : FileState::Corrupt;
    }
    if (size != entry.size) return FileState::Corrupt;
    return std::nullopt;
}

std::string shownPath(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// A remembered examination reported again for the current manifest.
CheckResult reusedResult(const VerificationMemory::Entry& memory, const ServerManifest& manifest, std::uint32_t total) {
    CheckResult result;
    result.total = total;
    result.problemPaths = memory.problemPaths;
    result.missingPaths = memory.missingPaths;
    const auto problems = static_cast<std::uint32_t>(result.problemPaths.size());
    result.ok = total >= problems ? total - problems : 0;
    result.missing = std::min(memory.missing, problems);
    result.corrupt = problems - result.missing;
    if (result.problemPaths.empty()) return result;
    // Each problem's size is its path's first entry's.
    std::unordered_map<std::string_view, std::uint64_t> sizes;
    sizes.reserve(manifest.files.size());
    for (const FileEntry& entry : manifest.files) sizes.try_emplace(entry.path, entry.size);
    for (const std::string& path : result.problemPaths) {
        const auto found = sizes.find(path);
        if (found != sizes.end()) result.bytes += found->second;
    }
    return result;
}

// The bad files lose their recorded hash, so the update run examines and
// fetches them again. They stay on disk until a verified file replaces them:
// a repair that cannot fetch leaves the installation as it was (a damaged
// client can still be started offline).
void forgetBadFiles(const CheckResult& result, const fs::path& installDir) {
    const fs::path recordPath = installDir / kInstallRecordName;
    std::int32_t installed = 0;
    RecordedHashes recorded = readInstallRecord(recordPath, installed);
    for (const std::string& path : result.problemPaths) recorded.erase(path);
    writeInstallRecord(recordPath, recorded, installed);
}

class CheckRun {
public:
    CheckRun(UiChannel& events, const PatcherContext& context, bool repair, VerificationMemory& memory,
             const RunSeams& seams, std::stop_token stop)
        : events_(events),
          context_(context),
          memory_(memory),
          seams_(seams),
          stop_(stop),
          repair_(repair),
          mode_(repair ? CheckMode::Repair : CheckMode::Verify),
          session_(sessionOptionsFor(context, seams.http, std::move(stop))) {}

    ~CheckRun() { session_.close(); }

    CheckOutcome run() {
        PostStatus(events_, repair_ ? "Reparation : connexion au serveur de patch..."
                                    : "Verification : connexion au serveur de patch...");
        ServerManifest manifest;
        std::string manifestText;
        if (!fetchManifest(manifest, manifestText)) return CheckOutcome::Failed;
        PostServerState(events_, true);
        const std::string manifestDigest = context_.releaseKey.empty() ? "" : manifestDigestOf(manifestText);
        const std::optional<std::string_view> refusal = refusalOf(manifest, manifestText, manifestDigest);
        std::string().swap(manifestText);
        if (refusal) {
            // An old release served again, or another signing of the installed
            // one, is no measure of the installed files.
            PostStatus(events_, *refusal);
            PostCheckFailed(events_, mode_, "manifeste illisible");
            PostReady(events_, clientPresent(context_.installDir));
            return CheckOutcome::Failed;
        }

        const CheckResult result = obtainResult(manifest);
        for (const std::string& line : problemFileLines(result, kNamedProblems)) PostStatus(events_, line);
        PostStatus(events_, checkSummary(result));
        PostCheckFinished(events_, checkFinished(mode_, result));

        // Every listed file verified: the signed release is remembered as the update run remembers it.
        if (result.problemPaths.empty())
            noteAcceptedVersion(context_.installDir, rollbackKey_, manifest.version, manifestDigest);
        if (result.problemPaths.empty() || !repair_) {
            if (repair_) PostStatus(events_, "Rien a reparer.");
            PostReady(events_, clientPresent(context_.installDir));
            return result.problemPaths.empty() ? CheckOutcome::Intact : CheckOutcome::ProblemsFound;
        }
        forgetBadFiles(result, context_.installDir);
        memory_.invalidate();
        PostStatus(events_, "Retelechargement de " + std::to_string(result.problemPaths.size()) + " fichier(s)...");
        switch (runUpdate(events_, context_, seams_, {.gameFilesOnly = true}, stop_)) {
        case UpdateOutcome::UpToDate:
        case UpdateOutcome::Updated: return CheckOutcome::Repaired;
        case UpdateOutcome::SelfUpdatePending: return CheckOutcome::SelfUpdatePending;
        case UpdateOutcome::Stopped: return CheckOutcome::Stopped;
        case UpdateOutcome::Offline:
        case UpdateOutcome::Failed: break;
        }
        return CheckOutcome::RepairIncomplete;
    }

private:
    bool fetchManifest(ServerManifest& manifest, std::string& text) {
        std::string mirror;  // a remembered mirror stands in for an unreachable base
        ManifestReceipt receipt = receiveManifestOrFromMirror(
            session_, context_.baseUrl, context_.releaseKey, seams_.manifestMaxBytes, context_.installDir,
            sessionOptionsFor(context_, seams_.http, stop_), mirror, {context_.installDir, seams_.wallClock});
        if (auto* received = std::get_if<ReceivedManifest>(&receipt)) {
            rollbackKey_ = std::move(received->rollbackKey);
            recordBarsOlder_ = received->recordBarsOlder;
            manifest = std::move(received->manifest);
            text = std::move(received->text);
            return true;
        }
        const ManifestFailure& failure = std::get<ManifestFailure>(receipt);
        switch (failure.cause) {
        case ManifestFailure::Cause::NoConnection:
            fail(manifestFailureText(failure), "serveur injoignable");
            return false;
        case ManifestFailure::Cause::Unsigned:
        case ManifestFailure::Cause::Unverifiable:
            fail(manifestFailureText(failure), "manifeste illisible");
            return false;
        // The page's line names the cause as the status line does.
        case ManifestFailure::Cause::ServerError:
            fail(manifestFailureText(failure), "erreur du serveur (" + std::to_string(failure.status) + ")");
            return false;
        case ManifestFailure::Cause::Unreachable:
        case ManifestFailure::Cause::TooLarge:
        case ManifestFailure::Cause::Unparsable: break;
        }
        fail("Impossible de lire le manifeste de patch.", "manifeste illisible");
        return false;
    }

    // The update run's rule: with the publisher's key, a signed manifest older
    // than the installed version, or of that version with other bytes, is refused.
    std::optional<std::string_view> refusalOf(const ServerManifest& manifest, const std::string& text,
                                              std::string_view digest) const {
        if (context_.releaseKey.empty()) return std::nullopt;
        const fs::path recordPath = context_.installDir / kInstallRecordName;
        std::int32_t installed = manifest.version;
        if (!installRecordIsCopyOf(recordPath, text)) {
            installed = 0;
            readInstallRecord(recordPath, installed);
        }
        return refusedRelease(context_.installDir, rollbackKey_, manifest.version, digest,
                              recordBarsOlder_ ? installed : 0);
    }

    void fail(std::string_view status, std::string_view error) {
        PostStatus(events_, status);
        PostServerState(events_, false);
        PostCheckFailed(events_, mode_, error);
        PostReady(events_, clientPresent(context_.installDir));
    }

    CheckResult obtainResult(const ServerManifest& manifest) {
        VerificationMemory& memory = memory_;
        if (repair_) {
            if (auto remembered = memory.recall(manifest.version)) {
                const auto total = static_cast<std::uint32_t>(examinedEntries(manifest, context_.installDir).size());
                CheckResult result = reusedResult(*remembered, manifest, total);
                PostStatus(events_, "Reprise du resultat de la verification (" +
                                        std::to_string(result.problemPaths.size()) + " fichier(s)).");
                return result;
            }
        }
        CheckResult result = examineInstallation(events_, manifest, context_.installDir, context_.connections,
                                                 seams_.clock ? *seams_.clock : systemStepClock());
        memory.remember(manifest.version, result);
        return result;
    }

    UiChannel& events_;
    const PatcherContext& context_;
    VerificationMemory& memory_;
    const RunSeams& seams_;
    const std::stop_token stop_;
    const bool repair_;
    const CheckMode mode_;
    HttpSession session_;
    std::string rollbackKey_;  // see ReceivedManifest
    bool recordBarsOlder_ = true;
};

}  // namespace

CheckResult examineInstallation(UiChannel& events, const ServerManifest& manifest, const fs::path& installDir,
                                int threads, StepClock& clock, ExamineHashing hashing) {
    std::vector<const FileEntry*> entries = examinedEntries(manifest, installDir);
    // The largest files go out first, so that no thread is left hashing a
    // large one alone at the end; the counts and the sorted result do not
    // depend on the order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const FileEntry* a, const FileEntry* b) { return a->size > b->size; });
    const auto total = static_cast<std::uint32_t>(entries.size());
    PostStatus(events, "Verification de " + std::to_string(total) + " fichiers...");

    std::uint64_t totalBytes = 0;
    for (const FileEntry* item : entries) totalBytes += item->size;
    ProgressTracker progress(events, clock);
    progress.start(totalBytes, total);

    std::atomic<std::uint32_t> ok{0}, missing{0}, corrupt{0};
    std::atomic<std::uint64_t> bytes{0};
    std::mutex listLock;
    std::vector<std::string> problems;
    std::vector<std::string> missingPaths;

    // Counts one examined file; `counted` of its bytes were already added to
    // the progress as they were read (a file not read through counts all the same).
    auto fileDone = [&](const FileEntry& item, FileState state, std::uint64_t counted) {
        if (counted < item.size) progress.addBytes(item.size - counted);
        if (state == FileState::Ok) {
            ok.fetch_add(1);
        } else {
            (state == FileState::Missing ? missing : corrupt).fetch_add(1);
            bytes.fetch_add(item.size);
            std::lock_guard<std::mutex> guard(listLock);
            problems.push_back(item.path);
            if (state == FileState::Missing) missingPaths.push_back(item.path);
        }
        // Exactly one task sees each count: one record every 50 files and at the
        // last, beside those of the bytes (at most one per 100 ms).
        const std::uint32_t n = progress.itemDone(item.path, kProgressEvery);
        if (n % kStatusEvery == 0)
            PostStatus(events, "Verification : " + std::to_string(n) + " / " + std::to_string(total) + " fichiers...");
    };

    // A file is taken up when a worker (or one of its lanes) frees; its size
    // alone may tell its state.
    std::atomic<std::uint32_t> next{0};
    auto nextToHash = [&](LaneFileHasher::Job& job) {
        for (std::uint32_t index; (index = next.fetch_add(1)) < total;) {
            const FileEntry& item = *entries[index];
            fs::path full = *gameFilePath(installDir, item.path);
            if (const auto state = stateBeforeHashing(item, full)) {
                fileDone(item, *state, 0);
                continue;
            }
            progress.setCurrentItem(item.path);
            job.path = std::move(full);
            job.tag = index;
            return true;
        }
        return false;
    };
    const auto workers = static_cast<int>(std::min(static_cast<std::uint32_t>(std::max(threads, 1)), total));
    hashFiles(
        workers, hashing, nextToHash, [&](const LaneFileHasher::Job&, std::uint64_t read) { progress.addBytes(read); },
        [&](const LaneFileHasher::Job& job, const std::string& digest, std::uint64_t read) {
            const FileEntry& item = *entries[job.tag];
            fileDone(item, digest == item.sha256 ? FileState::Ok : FileState::Corrupt, read);
        });

    CheckResult result;
    result.total = total;
    result.ok = ok.load();
    result.missing = missing.load();
    result.corrupt = corrupt.load();
    result.bytes = bytes.load();
    result.problemPaths = std::move(problems);
    result.missingPaths = std::move(missingPaths);
    std::sort(result.problemPaths.begin(), result.problemPaths.end());
    std::sort(result.missingPaths.begin(), result.missingPaths.end());
    return result;
}

std::vector<std::string> problemFileLines(const CheckResult& result, std::size_t limit) {
    std::vector<std::string> lines;
    const std::size_t named = std::min(limit, result.problemPaths.size());
    for (std::size_t i = 0; i < named; ++i) {
        const std::string& path = result.problemPaths[i];
        const bool isMissing = std::binary_search(result.missingPaths.begin(), result.missingPaths.end(), path);
        lines.push_back((isMissing ? "Fichier manquant : " : "Fichier abime : ") + shownPath(path));
    }
    if (result.problemPaths.size() > named)
        lines.push_back("... et " + std::to_string(result.problemPaths.size() - named) + " autre(s).");
    return lines;
}

CheckOutcome runCheck(UiChannel& events, const PatcherContext& context, bool repair, VerificationMemory& memory,
                      const RunSeams& seams, std::stop_token stop) {
    return CheckRun(events, context, repair, memory, seams, std::move(stop)).run();
}
