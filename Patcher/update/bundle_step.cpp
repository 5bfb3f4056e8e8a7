/*
 * Runs the chosen bundles as parallel tasks and then takes the paths they could not deliver out of
 * the decision's covered set. The tasks share the claims, the progress tracker and the hand-back
 * set, all local to this call. Expected hashes and sizes are gathered from the manifest before the
 * first task starts.
 */
#include "update/bundle_step.h"

#include <map>
#include <set>
#include <string>

#include "net/server_manifest.h"
#include "update/bundle_decision.h"
#include "update/bundle_extract.h"
#include "update/bundle_task.h"
#include "update/parallel_runner.h"
#include "update/path_rule.h"
#include "update/progress_tracker.h"

bool runBundleStep(const BundleStep& step) {
    BundleDecision& decision = step.decision;
    // Having no bundles to fetch counts as success, so the caller goes on to single files.
    if (!decision.useBundles) return true;

    // The manifest's last entry for a path counts, as in the disk scan.
    std::map<std::string, std::string> expectedHashes;
    std::map<std::string, std::uint64_t> expectedSizes;
    for (const FileEntry& entry : step.manifest.files) {
        if (!passesPathRule(entry.path)) continue;
        expectedHashes[entry.path] = entry.sha256;
        expectedSizes[entry.path] = entry.size;
    }

    const auto count = static_cast<std::uint32_t>(decision.chosen.size());
    ProgressTracker tracker(step.events, step.clock);
    tracker.start(decision.bundleTotal, count);
    BundleClaims claims;
    std::set<std::string> oneByOne;
    const BundleTask task{decision.chosen, decision.needed, expectedHashes, expectedSizes,
                          step.installDir,  tracker,         step.session,   step.events,
                          step.clock,       claims,          step.connectionCount,
                          step.stepLock,    oneByOne,        step.recorded,  step.recordPath,
                          step.installedVersion};
    // std::ref hands the runner this one task object instead of a copy; it and the locals it uses
    // must outlive the run.
    const bool delivered = runParallel(count, step.connectionCount, std::ref(task));

    // Reading the set without the lock relies on the workers having ended when runParallel
    // returns.
    if (!oneByOne.empty()) {
        for (const std::string& path : oneByOne) decision.covered.erase(path);
        PostStatus(step.events, std::to_string(oneByOne.size()) +
                                    " fichier(s) d archive(s) manquante(s) seront pris un par un.");
    }
    return delivered;
}
