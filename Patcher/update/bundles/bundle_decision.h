#pragma once
// Chooses between zip bundles and single files for the entries an update must
// fetch, and posts the line that announces the choice.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/ui_channel.h"
#include "update/delta/fetch_form.h"

struct BundleEntry;
struct FileEntry;

struct BundleDecision {
    std::set<std::string> needed;            // paths of the entries to fetch, when bundles are used
    std::vector<const BundleEntry*> chosen;  // bundles carrying a needed path, manifest order
    std::uint64_t bundleTotal = 0;           // bytes of the chosen bundles
    bool useBundles = false;
    std::set<std::string> covered;  // needed paths the chosen bundles carry
};

// Bundles are used only when some carry a needed file and all chosen together
// weigh strictly fewer bytes than the needed files, each counted in its
// cheapest form (`bases`: the digests of the files on disk, for their
// patches); equal totals mean single files. Without bundles nothing is covered.
BundleDecision decideBundles(UiChannel& events, const std::vector<const FileEntry*>& toFetch,
                             const std::vector<BundleEntry>& bundles, const BaseDigests* bases = nullptr);
