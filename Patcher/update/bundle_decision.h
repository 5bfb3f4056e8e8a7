#pragma once
// Chooses between zip bundles and single files for the entries an update must
// fetch, and posts the line that announces the choice.

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/ui_channel.h"

struct BundleEntry;
struct FileEntry;

struct BundleDecision {
    std::set<std::string> needed;
    std::vector<const BundleEntry*> chosen;
    std::uint64_t bundleTotal = 0;
    bool useBundles = false;
    std::set<std::string> covered;
};

// Bundles are not fetched yet: every entry goes to the single-file step.
BundleDecision decideBundles(UiChannel& window, const std::vector<const FileEntry*>& toFetch,
                             const std::vector<BundleEntry>& bundles);
