#pragma once
// The launcher's own files and folders in the install directory: its
// executables, configuration, install record, trust state, trusted metadata
// (patcher_trust.json), start check of a new launcher, debug log, web
// extension, web view profile and loader, the libraries it loads, and the
// temporary files of its writes. No manifest entry, bundle entry, cleanup or
// repair may write, replace or delete them: a release that could would run code of
// its choosing at the launcher's next start, or point it at another server.

#include <string_view>

// True when the manifest path (or zip entry name) names a launcher file or
// folder, or something inside one, or a library the launcher loads by name
// ("WINHTTP.dll"): a library placed beside the program would be loaded
// instead of the system's. Only the first component counts, since the launcher
// keeps everything at the top level; it is compared without regard to ASCII
// case (as Windows compares names) on every platform, so that one release
// behaves the same everywhere. Also true for the names the launcher gives its
// files' temporary and set-aside siblings ("patch_manifest.json.next",
// "Patcher.new.exe.part", "zhon.ini.tmp"), for the bundle tasks' temp files
// ("_bundle0.part"), for any top-level name holding "~", which Windows may
// resolve as the short name of a launcher file, and, at any depth, for a name
// ending with ".part" in any case: the part file of a download or of an
// extraction beside its file.
bool isLauncherPath(std::string_view manifestPath);
