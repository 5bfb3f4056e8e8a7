#pragma once
// Housekeeping at the end of a complete update: residual files (what the seven
// game data folders hold beyond the manifest) and obsolete items (what earlier
// releases installed). Both leave protected paths alone, are silent about
// file-system errors, and post at most one status line each.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/ui_channel.h"

struct ServerManifest;

// A path as the cleanups compare it with manifest paths: narrow, backslashes
// turned into "/", its letters folded as the file system folds them
// (core/name_case.h: all of Unicode on Windows, ASCII elsewhere), so that a
// listed file found under another spelling of its name is never taken for a
// residual one. Throws where the narrow conversion does.
std::string pathKey(const std::filesystem::path& path);
std::string pathKey(std::string_view manifestPath);

void residualFileCleanup(UiChannel& events, const ServerManifest& manifest, const std::filesystem::path& installDir);
void obsoleteItemCleanup(UiChannel& events, const ServerManifest& manifest, const std::filesystem::path& installDir);
