/*
 * Weighs downloading whole bundles against downloading the needed files singly, and records the
 * cheaper choice. One pass over the entries gives the needed paths and their total cost, and a
 * second picks the bundles that carry one of those paths. The covered set is filled only once
 * bundles have won.
 */
#include "update/bundles/bundle_decision.h"

#include <string>

#include "net/server_manifest.h"

namespace {

bool carriesNeeded(const BundleEntry& bundle, const std::set<std::string>& needed) {
    for (const std::string& path : bundle.files)
        if (needed.count(path)) return true;
    return false;
}

}  // namespace

BundleDecision decideBundles(UiChannel& events, const std::vector<const FileEntry*>& toFetch,
                             const std::vector<BundleEntry>& bundles, const BaseDigests* bases) {
    BundleDecision decision;
    std::uint64_t filesTotal = 0;
    for (const FileEntry* entry : toFetch) {
        if (!bundles.empty()) decision.needed.insert(entry->path);
        filesTotal += fetchBytes(*entry, bases);
    }
    for (const BundleEntry& bundle : bundles) {
        if (!carriesNeeded(bundle, decision.needed)) continue;
        // The decision keeps pointers into the caller's vector, which must outlive it and not be
        // resized meanwhile.
        decision.chosen.push_back(&bundle);
        decision.bundleTotal += bundle.size;
    }
    // A bundle counts with its full size even for one needed file: a 50 MB bundle against 30 MB of
    // files means single files.
    decision.useBundles = !decision.chosen.empty() && decision.bundleTotal < filesTotal;

    const std::string count = std::to_string(toFetch.size());
    if (!decision.useBundles) {
        // Only the bundle step reads the set; a large install's paths are not
        // held twice through the single-file step.
        std::set<std::string>().swap(decision.needed);
        PostStatus(events, count + " fichier(s) a telecharger...");
        return decision;
    }
    PostStatus(events, count + " fichier(s) via " + std::to_string(decision.chosen.size()) + " archive(s)...");
    for (const BundleEntry* bundle : decision.chosen)
        for (const std::string& path : bundle->files)
            if (decision.needed.count(path)) decision.covered.insert(path);
    return decision;
}
