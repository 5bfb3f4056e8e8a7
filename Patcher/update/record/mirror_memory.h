#pragma once
// The mirrors of the last accepted manifest, patcher_mirrors.json in the
// install directory: where the next run asks for the manifest when the base
// URL cannot be reached. Only what the run would use is kept (https URLs of a
// manifest that was signed or came over https); the manifest found there is
// taken only as any other (its signature decides). A missing, unreadable or
// malformed file is no memory.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kMirrorMemoryName = "patcher_mirrors.json";

// The remembered mirrors, in their order; each is an https URL that can be bound.
std::vector<std::string> rememberedMirrors(const std::filesystem::path& installDir);

// Remembers `mirrors` in place of the stored ones (written beside and renamed
// over; none removes the file). Nothing is written when they are the stored
// ones. False, with a line in `debugLog`, when the file could not be written.
bool rememberMirrors(const std::filesystem::path& installDir, const std::vector<std::string>& mirrors,
                     const std::filesystem::path& debugLog);
