/*
 * Leaves every entry to the single-file download: it collects the needed paths and posts their
 * count, while useBundles stays false and chosen stays empty.
 */
#include "update/bundle_decision.h"

#include <string>

#include "net/server_manifest.h"

BundleDecision decideBundles(UiChannel& window, const std::vector<const FileEntry*>& toFetch,
                             const std::vector<BundleEntry>&) {
    BundleDecision decision;
    for (const FileEntry* entry : toFetch) decision.needed.insert(entry->path);
    PostStatus(window, std::to_string(toFetch.size()) + " fichier(s) a telecharger...");
    return decision;
}
