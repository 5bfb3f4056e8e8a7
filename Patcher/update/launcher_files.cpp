#include "update/launcher_files.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <vector>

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

bool isSiblingEnd(const std::string& name, std::size_t end) { return end == name.size() || name[end] == '.'; }

// True when `name` (ASCII letters lowered) is `launcherName` or a sibling the
// launcher makes from it (".tmp", ".part", ".old").
bool namesLauncherFile(const std::string& name, std::string_view launcherName) {
    const bool ascii = std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return name.starts_with(launcherName) && isSiblingEnd(name, launcherName.size());
    // A non-ASCII byte stands for any one letter or for none: Windows folds some
    // letters outside ASCII onto ASCII ones ("\u0131" is "I" to it), and one
    // character may take several bytes. matched[j]: the bytes read so far can
    // spell the first j letters of launcherName.
    std::vector<char> matched(launcherName.size() + 1, 0), next(matched.size(), 0);
    matched[0] = 1;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (matched[launcherName.size()] && name[i] == '.') return true;
        const bool wild = static_cast<unsigned char>(name[i]) >= 0x80;
        std::fill(next.begin(), next.end(), 0);
        bool any = false;
        for (std::size_t j = 0; j < matched.size(); ++j) {
            if (!matched[j]) continue;
            if (wild) next[j] = 1;
            if (j < launcherName.size() && (wild || name[i] == launcherName[j])) next[j + 1] = 1;
            any = true;
        }
        if (!any) return false;
        matched.swap(next);
    }
    return matched[launcherName.size()] != 0;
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
