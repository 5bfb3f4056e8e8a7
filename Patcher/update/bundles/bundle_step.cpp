/*
 * Drives the parallel bundle downloads of one update and settles what is left for the single-file
 * step. It builds the expected hashes and sizes, runs one BundleTask per chosen bundle, and
 * finally removes the handed-back paths from the covered set. The tasks share the record, the
 * claims and the hand-back set, so those must be ready before the runner starts.
 */
#include "update/bundles/bundle_step.h"

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "net/server_manifest.h"
#include "update/bundles/bundle_decision.h"
#include "update/bundles/bundle_extract.h"
#include "update/bundles/bundle_task.h"
#include "update/steps/parallel_runner.h"
#include "update/paths/path_rule.h"
#include "update/steps/progress_tracker.h"

bool runBundleStep(const BundleStep& step) {
    BundleDecision& decision = step.decision;
    if (!decision.useBundles) return true;

    // The manifest's last entry for a path counts, as in the disk scan.
    std::map<std::string, std::string> expectedHashes;
    std::map<std::string, std::uint64_t> expectedSizes;
    for (const FileEntry& entry : step.manifest.files) {
        // Paths that break the rule get no expected hash, and BundleTask::recordDelivered skips
        // paths without one.
        if (!passesPathRule(entry.path)) continue;
        expectedHashes[entry.path] = entry.sha256;
        expectedSizes[entry.path] = entry.size;
    }

    const auto count = static_cast<std::uint32_t>(decision.chosen.size());
    ProgressTracker tracker(step.context.events, step.context.clock);
    tracker.start(decision.bundleTotal, count);
    BundleClaims claims;
    // Guards oneByOne and also the recording of delivered files, since recordDelivered holds it
    // throughout.
    std::mutex handBackLock;
    std::set<std::string> oneByOne;
    step.record.writeEvery(0);  // each delivered bundle writes the record itself
    const BundleTask task{.context = step.context,
                          .record = step.record,
                          .chosen = decision.chosen,
                          .needed = decision.needed,
                          .expectedHashes = expectedHashes,
                          .expectedSizes = expectedSizes,
                          .tracker = tracker,
                          .claims = claims,
                          .extractThreads = step.connectionCount,
                          .handBackLock = handBackLock,
                          .oneByOne = oneByOne};
    // The connection count applies twice: with 4, up to 4 bundles run at once and each may unpack
    // on 4 threads. A bundle that cannot be fetched or read still returns true, after handing back
    // its needed files.
    const bool delivered = runParallel(count, step.connectionCount, std::ref(task));

    if (!oneByOne.empty()) {
        // If a bundle carrying needed files a and b cannot be downloaded, both leave the covered
        // set here, so they no longer count as delivered by bundles.
        for (const std::string& path : oneByOne) decision.covered.erase(path);
        PostStatus(step.context.events,
                   std::to_string(oneByOne.size()) + " fichier(s) d archive(s) manquante(s) seront pris un par un.");
    }
    return delivered;
}
