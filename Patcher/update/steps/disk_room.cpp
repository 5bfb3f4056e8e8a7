#include "update/steps/disk_room.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <system_error>

#include "core/text.h"
#include "net/server_manifest.h"
#include "update/bundles/bundle_decision.h"
#include "update/bundles/bundle_task.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kTooLarge = std::numeric_limits<std::uint64_t>::max();

std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > kTooLarge - b ? kTooLarge : a + b; }

std::uint64_t wholeUnits(std::uint64_t bytes, std::uint64_t unit) {
    if (unit <= 1 || bytes == 0) return bytes;
    const std::uint64_t units = bytes / unit + (bytes % unit != 0);
    return units > kTooLarge / unit ? kTooLarge : units * unit;
}

// The bytes of a regular file, 0 when there is none (a link is never followed).
std::uint64_t regularFileBytes(const fs::path& file) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(file, ec);
    if (ec || !fs::is_regular_file(status)) return 0;
    const std::uintmax_t size = fs::file_size(file, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

// What a file still adds to the disk when `partBytes` of it are already there
// in its part file (which a longer part is not: it is fetched whole again).
std::uint64_t stillToWrite(std::uint64_t size, std::uint64_t partBytes, std::uint64_t unit) {
    const std::uint64_t whole = wholeUnits(size, unit);
    if (partBytes == 0 || partBytes > size) return whole;
    return whole - wholeUnits(partBytes, unit);
}

std::uint64_t filePartBytes(const fs::path& installDir, const FileEntry& entry) {
    if (installDir.empty()) return 0;
    try {
        return regularFileBytes(installDir / narrowToPath(entry.path + ".part"));
    } catch (const std::exception&) {
        return 0;
    }
}

// What a form's download of an earlier run already holds: its part file, or
// the whole object when only its decode was cut short.
std::uint64_t formPartBytes(const fs::path& installDir, const FileEntry& entry, const FileForm& form) {
    if (installDir.empty()) return 0;
    try {
        const fs::path object = installDir / narrowToPath(entry.path + formObjectSuffix(form));
        const std::uint64_t whole = regularFileBytes(object);
        return whole != 0 ? whole : regularFileBytes(fs::path(object).concat(".part"));
    } catch (const std::exception&) {
        return 0;
    }
}

// The sum of the `count` largest sizes.
std::uint64_t largestSum(std::vector<std::uint64_t>& sizes, std::size_t count) {
    const std::size_t n = std::min(count, sizes.size());
    std::partial_sort(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(n), sizes.end(), std::greater<>());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n; ++i) total = add(total, sizes[i]);
    return total;
}

}  // namespace

std::uint64_t bytesToWrite(const BundleDecision& decision, const std::vector<const FileEntry*>& toFetch,
                           const RoomInputs& inputs) {
    const std::uint64_t unit = inputs.allocationUnit;
    std::uint64_t total = wholeUnits(inputs.ownFilesBytes, unit);
    const std::size_t atOnceMost = std::max<std::uint32_t>(inputs.bundlesAtOnce, 1);
    std::vector<std::uint64_t> forms;
    for (const FileEntry* entry : toFetch) {
        // A file a bundle carries is unpacked whole; only a single download resumes.
        const bool unpacked = decision.useBundles && decision.covered.count(entry->path) != 0;
        const std::uint64_t part = unpacked ? 0 : filePartBytes(inputs.installDir, *entry);
        total = add(total, stillToWrite(entry->size, part, unit));
        // Rebuilt into the same part file, from a form downloaded beside it.
        if (const FileForm* form = unpacked ? nullptr : cheapestForm(*entry, inputs.bases))
            forms.push_back(stillToWrite(form->size, formPartBytes(inputs.installDir, *entry, *form), unit));
    }
    total = add(total, largestSum(forms, atOnceMost));
    if (!decision.useBundles) return total;

    std::vector<std::uint64_t> zips;
    for (const BundleEntry* bundle : decision.chosen) {
        const std::uint64_t part =
            inputs.installDir.empty() ? 0
                                      : regularFileBytes(bundleTempPath(inputs.installDir, *bundle, 0).concat(".part"));
        zips.push_back(stillToWrite(bundle->size, part, unit));
    }
    return add(total, largestSum(zips, atOnceMost));
}

std::string diskSizeText(std::uint64_t bytes) {
    constexpr double kKibi = 1024.0;
    constexpr double kMebi = kKibi * 1024.0;
    constexpr double kGibi = kMebi * 1024.0;
    const auto value = static_cast<double>(bytes);
    char text[32];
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
