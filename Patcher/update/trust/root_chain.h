#pragma once
// Moving from one trusted root to the next: root/<N+1>.json is taken only
// when it is version N+1 exactly and a threshold of the old root's root keys
// and a threshold of its own root keys signed it, so that neither a stolen
// old key alone nor a root made up with new keys alone moves trust.

#include <optional>
#include <string>

#include "update/trust/root_metadata.h"

// The next root, or nullopt with the reason (in French) in `why`.
std::optional<RootMetadata> acceptNextRoot(const RootMetadata& trusted, const std::string& text,
                                           const std::string& signatures, std::string& why);
