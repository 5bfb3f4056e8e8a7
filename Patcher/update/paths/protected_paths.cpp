#include "update/paths/protected_paths.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/text.h"

namespace {

// Protect a path wherever they appear as a whole component, any case.
constexpr std::array<std::string_view, 6> kProtectedComponents = {
    "log", "webview2data", "capture", "useraccounts", "powerups", "farmdisplay",
};

// Protect a path as its file name, any case.
constexpr std::array<std::string_view, 9> kProtectedFileNames = {
    "reginfo.dat",     "zhon.ini",        "patcher.exe",       "patcher.ini",        "patch_manifest.json",
    "patcher.old.exe", "patcher.new.exe", "patcher_debug.txt", "webview2loader.dll",
};

// Protect a path by its extension, case included.
constexpr std::array<std::string_view, 4> kProtectedExtensions = {".pdb", ".part", ".old", ".repack_tmp"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::string cleanupExtension(const std::filesystem::path& path) { return pathToNarrow(path.filename().extension()); }

bool isProtectedPath(const std::filesystem::path& relative) {
    for (const std::filesystem::path& component : relative)
        if (listed(kProtectedComponents, lowerAscii(pathToNarrow(component)))) return true;
    const std::string fileName = lowerAscii(pathToNarrow(relative.filename()));
    if (listed(kProtectedFileNames, fileName)) return true;
    return listed(kProtectedExtensions, cleanupExtension(relative));
}
