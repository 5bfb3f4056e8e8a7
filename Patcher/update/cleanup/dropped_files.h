#pragma once
// The files a release no longer lists, removed once every listed file is in
// place: those the previous install record vouched for, each only while it is
// still the file recorded (same size and digest), reached without following
// any link, and never a launcher file or a protected path. What the player
// made or changed stays. The list is saved beside the record before the record
// is replaced, so that a run killed before it removed them all leaves the rest
// to the next one that completes.

#include <filesystem>
#include <string_view>

#include "core/ui_channel.h"
#include "update/record/install_record.h"

struct ServerManifest;

// The saved list, in the record form (paths and digests).
inline constexpr std::string_view kDroppedFilesName = "patch_dropped.json";

// Saves the list of the files `previous` vouches for that `manifest` does not
// list and that are still on disk, with those of a list a killed run left.
// Paths compare as on a disk that folds letter case (any case, beyond ASCII
// too, and either separator): a file the release merely spells anew is kept.
// Nothing is written when the list is empty (a list left before is then
// removed). A list that cannot be written has its line in the debug log, and
// nothing is removed.
void saveDroppedFiles(const std::filesystem::path& installDir, const RecordedHashes& previous,
                      const ServerManifest& manifest);

// Removes the files of the saved list that are as it recorded them and that
// `manifest` still does not list, with one line in `debugLog` per file it
// removes or keeps, and the status line "Suppression de N fichier(s) retire(s)
// de la version." when it removed any. Folders left empty go too. The list
// goes after, or keeps the files that could not be removed for the next run.
// Nothing happens without a list.
void removeDroppedFiles(UiChannel& events, const std::filesystem::path& installDir, const ServerManifest& manifest,
                        const std::filesystem::path& debugLog);
