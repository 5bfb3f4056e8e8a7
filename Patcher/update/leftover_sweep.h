#pragma once
// Removes what earlier runs left in the install directory: the previous
// patcher (only while the launcher's executable exists; without it the
// previous one is put back in its place), files set aside as ".old" and
// bundle temp files.

#include <filesystem>
#include <string_view>

// True for a top-level file name the sweep removes: extension exactly ".old"
// (a leading dot starts no extension) or a name beginning with "_bundle".
bool isLeftoverName(std::string_view name);

// Errors are ignored; the listing stops at the first entry it cannot read.
void sweepLeftovers(const std::filesystem::path& installDir);
