#pragma once
// Removes what earlier runs of the launcher left in the install directory, and
// only that: the previous patcher, bundle temp files, and game files set aside
// as ".old" because they were in use. A game file that merely has such a name
// stays.

#include <filesystem>
#include <string_view>

struct ServerManifest;

// True for the name of a bundle temp file or of its download's part file:
// "_bundle" and a worker number, or "_bundle-" and 16 lower-case hexadecimal
// digits; then ".part", and optionally ".part" again.
bool isBundleTempName(std::string_view name);

// At the start of a run: the top-level bundle temp files (except the part
// files of bundle downloads cut short, "_bundle-<digits>.part.part", which the
// run may continue), and Patcher.old.exe
// while the launcher's executable exists and no start check of it is pending
// (without it, a swap was cut short between its two renames and the previous
// patcher is put back in its place).
// Errors are ignored; the listing stops at the first entry it cannot read.
void sweepLeftovers(const std::filesystem::path& installDir);

// Once the server manifest is known: every top-level "X.old" where X is a
// top-level file of the manifest and "X.old" is not (names compared as the
// cleanups compare them). Errors are ignored.
void sweepSetAsideFiles(const std::filesystem::path& installDir, const ServerManifest& manifest);

// Once the server manifest is known: the part files of bundle downloads cut
// short whose digits begin the digest of no bundle of the manifest.
void sweepStaleBundleParts(const std::filesystem::path& installDir, const ServerManifest& manifest);

// In a run that is about to fetch files: every "X.part" at any depth whose X
// the manifest no longer lists (names compared as the cleanups compare them),
// the part file of a download or an extraction cut short in an earlier
// release. One walk of the installation: links are neither followed nor
// removed, protected paths and the launcher's own files (its folders are not
// walked) stay, and a part file of a listed name stays for its download to
// continue. Errors are ignored; a walk that cannot go on ends there.
void sweepStaleFileParts(const std::filesystem::path& installDir, const ServerManifest& manifest);
