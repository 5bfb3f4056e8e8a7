/*
 * Adds up what an update will write and words sizes for the player, including the message for a
 * disk that is too full.
 */
#include "update/disk_room.h"

#include <cstdio>

#include "net/server_manifest.h"
#include "update/bundle_decision.h"

std::uint64_t bytesToWrite(const BundleDecision& decision, const std::vector<const FileEntry*>& toFetch) {
    // The bundle total counts only when bundles are used; the files in toFetch count either way.
    std::uint64_t total = decision.useBundles ? decision.bundleTotal : 0;
    for (const FileEntry* entry : toFetch) total += entry->size;
    return total;
}

std::string diskSizeText(std::uint64_t bytes) {
    constexpr double kKibi = 1024.0;
    constexpr double kMebi = kKibi * 1024.0;
    constexpr double kGibi = kMebi * 1024.0;
    const auto value = static_cast<double>(bytes);
    char text[32];
    // The unit is chosen before rounding: 1,048,575 bytes is still below one Mo and reads "1024.0
    // Ko", while 0 gives "0.0 Ko".
    if (value >= kGibi)
        std::snprintf(text, sizeof text, "%.1f Go", value / kGibi);
    else if (value >= kMebi)
        std::snprintf(text, sizeof text, "%.1f Mo", value / kMebi);
    else
        std::snprintf(text, sizeof text, "%.1f Ko", value / kKibi);
    return text;
}

std::string notEnoughSpaceText(std::uint64_t needed, std::uint64_t free) {
    return "Espace disque insuffisant : " + diskSizeText(needed) + " necessaires, " + diskSizeText(free) + " libres.";
}
