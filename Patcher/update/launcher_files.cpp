#include "update/launcher_files.h"

#include <array>
#include <exception>
#include <string>

#include "core/text.h"
#include "update/leftover_sweep.h"
#include "update/protected_paths.h"
#include "update/self_update_download.h"
#include "update/self_update_swap.h"

namespace {

// Lower case. The executable's platform name is added below.
constexpr std::array<std::string_view, 10> kLauncherNames = {
    "webextension",      "webview2data",        "patcher.ini",     "patcher.exe",     "patcher-cli",
    "patcher-cli.exe",   "patcher_debug.txt",   "patch_manifest.json", "webview2loader.dll", "patcher",
};

std::string lowered(std::string_view text) { return lowerAscii(std::string(text)); }

bool namesLauncherFile(const std::string& name, std::string_view launcherName) {
    if (name.size() < launcherName.size() || name.compare(0, launcherName.size(), launcherName) != 0) return false;
    // The name itself, or a sibling the launcher makes from it (".tmp", ".part", ".old").
    return name.size() == launcherName.size() || name[launcherName.size()] == '.';
}

}  // namespace

bool isLauncherPath(std::string_view manifestPath) {
    const std::size_t end = manifestPath.find_first_of("/\\");
    const std::string first = lowered(manifestPath.substr(0, end));
    if (first.find('~') != std::string::npos) return true;
    if (isBundleTempName(first)) return true;   // a bundle task's own temp file
    for (std::string_view name : kLauncherNames)
        if (namesLauncherFile(first, name)) return true;
    for (std::string_view name : {kNewPatcherName, kOldPatcherName})
        if (namesLauncherFile(first, lowered(name))) return true;
    try {
        return namesLauncherFile(first, lowered(pathToNarrow(patcherExecutableName())));
    } catch (const std::exception&) {
        return true;  // cannot happen for the fixed names; refusing is the safe answer
    }
}
