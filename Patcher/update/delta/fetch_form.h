#pragma once
// Which form of a file an update downloads: a patch against the file on disk
// when the release has one for that file's digest, else the file compressed,
// else the file itself; whichever weighs fewest bytes, the file itself on a tie.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

struct FileEntry;
struct FileForm;

// The digests of the files on disk that an update replaces, where known (the
// scan hashed the file, or the record vouches for what it was).
using BaseDigests = std::unordered_map<const FileEntry*, std::string>;

// Null: the file itself. `baseDigest` empty: no file on disk to patch.
const FileForm* cheapestForm(const FileEntry& entry, std::string_view baseDigest);
const FileForm* cheapestForm(const FileEntry& entry, const BaseDigests* bases);

// The bytes the file costs in its cheapest form.
std::uint64_t fetchBytes(const FileEntry& entry, const BaseDigests* bases);

// Where a form is downloaded, beside the file: "X.patch.part" or "X.zst.part"
// (launcher files, as every name ending in ".part").
std::string formObjectSuffix(const FileForm& form);
