#include "update/bundles/bundle_task.h"

#include <optional>
#include <system_error>

#include "core/text.h"
#include "net/server_manifest.h"
#include "update/bundles/bundle_extract.h"
#include "update/steps/progress_tracker.h"
#include "update/download/self_update_download.h"
#include "update/download/server_list.h"
#include "update/download/verified_download.h"

namespace fs = std::filesystem;

fs::path bundleTempPath(const fs::path& installDir, std::int32_t worker) {
    return installDir / ("_bundle" + std::to_string(worker) + ".part");
}

fs::path bundleTempPath(const fs::path& installDir, const BundleEntry& bundle, std::int32_t worker) {
    if (!isDigestText(bundle.sha256)) return bundleTempPath(installDir, worker);
    return installDir / ("_bundle-" + bundle.sha256.substr(0, kBundleTempDigitCount) + ".part");
}

namespace {

void removeQuietly(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

}  // namespace

bool BundleTask::operator()(std::uint32_t index, std::int32_t worker) const {
    const BundleEntry& bundle = *chosen.at(index);
    tracker.setCurrentItem(bundle.name);
    const fs::path temp = bundleTempPath(context.installDir, bundle, worker);

    TransferFailure failure{TransferFailure::Cause::Interrupted, 0, {}};
    const RetryNotice retrying = retryLine(context.events, bundle.name);
    if (!fetchVerified(context.servers, "/patch/" + bundle.name, temp, bundle.sha256, bundle.size, tracker,
                       context.clock, failure, retrying)) {
        // The bundle's part file stays: the next run continues it.
        removeQuietly(temp);
        PostStatus(context.events, "Archive indisponible: " + bundle.name + " (" + failureText(failure) +
                                       ") - ses fichiers seront pris un par un.");
        handBack(bundle);
        return true;
    }

    std::string error;
    RefusedEntries refused;
    const BundleExtraction extraction{context.installDir,
                                      needed,
                                      extractThreads,
                                      &claims,
                                      index,
                                      ExpectedFiles{&expectedHashes, &expectedSizes},
                                      &refused};
    bool extracted = false;
    try {
        extracted = extractBundle(temp, extraction, error);
    } catch (...) {
        removeQuietly(temp);
        throw;  // a name this platform cannot use: the step fails
    }
    removeQuietly(temp);
    if (!extracted) {
        PostStatus(context.events,
                   "Archive illisible: " + bundle.name + " (" + error + ") - ses fichiers seront pris un par un.");
        handBack(bundle);
        return true;
    }

    const std::uint32_t done = tracker.itemDone();
    recordDelivered(bundle, index, refused);
    PostStatus(context.events,
               "Archive " + std::to_string(done) + "/" + std::to_string(chosen.size()) + " : " + bundle.name);
    return true;
}

void BundleTask::handBack(const BundleEntry& bundle) const {
    std::lock_guard<std::mutex> guard(handBackLock);
    for (const std::string& path : bundle.files)
        if (needed.count(path)) oneByOne.insert(path);
}

// Unpacked files were hashed as they were written and only put in place with
// the manifest's size and digest; one the bundle carried with other content
// was refused and is fetched on its own. A listed file
// that no bundle of this run unpacked is not vouched for by what happens to be
// on disk (the scan found that wrong or missing): like a file of the wrong
// size it is fetched on its own.
void BundleTask::recordDelivered(const BundleEntry& bundle, std::uint32_t index, const RefusedEntries& refused) const {
    std::lock_guard<std::mutex> guard(handBackLock);
    for (const std::string& path : bundle.files) {
        if (!needed.count(path)) continue;
        const auto hash = expectedHashes.find(path);
        if (hash == expectedHashes.end()) continue;
        const std::optional<std::uint32_t> owner = claims.owner(path);
        if (owner && *owner != index) continue;  // the bundle that unpacked it judges it
        if (refused.contains(path)) {
            PostStatus(context.events, "Anomalie: " + path + " incorrect dans " + bundle.name + ", sera repris.");
            oneByOne.insert(path);
            continue;
        }

        bool present = false;
        if (owner) {
            const fs::path full = context.installDir / narrowToPath(path);
            std::error_code ec;
            present = fs::exists(full, ec) && !ec;
            const auto size = expectedSizes.find(path);
            if (present && size != expectedSizes.end()) {
                const std::uintmax_t onDisk = fs::file_size(full, ec);
                present = !ec && onDisk == size->second;
            }
        }
        if (present) {
            record.record(path, hash->second);
        } else {
            PostStatus(context.events,
                       "Anomalie: " + path + " absent apres extraction de " + bundle.name + ", sera repris.");
            oneByOne.insert(path);
        }
    }
    record.write();
}
