#pragma once
// Whether the files an update is about to fetch fit on the install folder's
// disk, judged before the first byte is written.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "update/delta/fetch_form.h"

struct BundleDecision;
struct FileEntry;

// What the room check knows besides the files: the disk and what earlier runs left.
struct RoomInputs {
    std::filesystem::path installDir;    // where the part files of cut downloads are
    std::uint64_t allocationUnit = 1;    // every file takes whole units of the disk
    std::uint32_t bundlesAtOnce = 1;     // bundle downloads in flight together
    std::uint64_t ownFilesBytes = 0;     // the launcher's own files written along (staged manifest, record copy)
    const BaseDigests* bases = nullptr;  // the files on disk, for the cheaper forms that will be downloaded
};

// The most the fetches hold on the disk at once before any old file goes
// away: each file's new copy (a part file, or a file unpacked beside the one
// it replaces), less what its part file from a cut download already holds;
// the zips of the bundles in flight together (each goes once its files are
// out), the largest ones counted; the cheaper forms (a patch or a compressed
// file) downloaded beside the files they rebuild, as many at once as the
// bundles, the largest counted, each gone once its file is rebuilt (the file
// it patches stays until then); and the launcher's own files. Sizes are
// rounded up to whole allocation units. A total past 64 bits is the largest
// value, which no disk has.
std::uint64_t bytesToWrite(const BundleDecision& decision, const std::vector<const FileEntry*>& toFetch,
                           const RoomInputs& inputs);

// A size for people: "300.0 Mo", "1.2 Go", "12.0 Ko" (units of 1024).
std::string diskSizeText(std::uint64_t bytes);

// "Espace disque insuffisant : <needed> necessaires, <free> libres."
std::string notEnoughSpaceText(std::uint64_t needed, std::uint64_t free);
