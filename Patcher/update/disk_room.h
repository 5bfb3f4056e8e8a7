#pragma once
// Whether the files an update is about to fetch fit on the install folder's
// disk, judged before the first byte is written.

#include <cstdint>
#include <string>
#include <vector>

struct BundleDecision;
struct FileEntry;

// What the fetches write before any old file goes away: each file's new copy
// (a part file, or a file unpacked beside the one it replaces) and each chosen
// bundle's zip, which stays until its files are out.
std::uint64_t bytesToWrite(const BundleDecision& decision, const std::vector<const FileEntry*>& toFetch);

// A size for people: "300.0 Mo", "1.2 Go", "12.0 Ko" (units of 1024).
std::string diskSizeText(std::uint64_t bytes);

// "Espace disque insuffisant : <needed> necessaires, <free> libres."
std::string notEnoughSpaceText(std::uint64_t needed, std::uint64_t free);
