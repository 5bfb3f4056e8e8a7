#pragma once
// The update run's look at the files already on disk: which listed files
// must be fetched, and which are found right but not yet recorded.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/ui_channel.h"
#include "update/delta/fetch_form.h"
#include "update/record/install_record.h"

struct FileEntry;
struct ServerManifest;

struct DiskScan {
    std::vector<const FileEntry*> toFetch;
    std::vector<const FileEntry*> found;  // on disk with the listed digest, to be recorded
    std::uint64_t filesTotal = 0;         // the listed bytes of toFetch
    // For the entries of toFetch that list cheaper forms: the digest of the
    // file on disk where it is known (hashed here, or, for a file of another
    // size, the record's), the base a patch would be applied to.
    BaseDigests bases;
};

// One entry per usable path, the manifest's last one for it, in the order of
// the path's first listing. Every file is sized (one status query each); one
// of another size than listed is fetched. A file of the listed size that the
// record vouches for is trusted unread; the others are hashed
// ("Verification des fichiers deja presents (N)..." at the first and every
// 25th). A launcher file's entry is skipped with a line in `debugLog`.
// `recorded` is nullptr when the record is a copy of the manifest: it then
// vouches for every entry. Throws when the files could not be hashed.
DiskScan scanDisk(UiChannel& events, const std::filesystem::path& installDir, const ServerManifest& manifest,
                  const RecordedHashes* recorded, const std::filesystem::path& debugLog);
