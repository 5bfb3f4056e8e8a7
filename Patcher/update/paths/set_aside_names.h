#pragma once
// A listed file in use when its new copy arrives is moved to its name + ".old"
// (download/locked_file.h), over whatever is there. A listed file at exactly
// that name beside its listed original would be destroyed by the move while
// the run says ready, so the launcher leaves such an entry out, as it leaves
// out the names the path rule refuses.

#include <string>
#include <unordered_set>
#include <vector>

#include "net/server_manifest.h"

// The listed paths that are another listed path + ".old", names compared as
// the cleanups compare them (cleanup/cleanup.h: pathKey). Costs one suffix
// test per entry when no listed name ends in ".old".
std::unordered_set<std::string> setAsideNamesListed(const std::vector<FileEntry>& files);
