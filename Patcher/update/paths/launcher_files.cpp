#include "update/paths/launcher_files.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <vector>

#include "core/text.h"
#include "update/cleanup/leftover_sweep.h"
#include "update/paths/protected_paths.h"
#include "update/download/self_update_download.h"
#include "update/launch/launcher_health.h"
#include "update/launch/self_update_swap.h"

namespace {

// Lower case. The executable's platform name is added below.
constexpr std::array<std::string_view, 18> kLauncherNames = {
    "webextension",         "webview2data",      "patcher.ini",         "patcher.exe",        "patcher-cli",
    "patcher-cli.exe",      "patcher_debug.txt", "patch_manifest.json", "webview2loader.dll", "patcher",
    "zhon.ini.tmp",          // the game settings written beside, then renamed
    "patcher.lock",          // one launcher per folder
    "patcher_state.json",    // the highest release version accepted
    "patch_dropped.json",    // the files a complete update removes
    "patcher_mirrors.json",  // the mirrors of the last accepted manifest
    "patcher_health.txt",    // the start check of a new launcher
    "patcher_refused.txt",   // the launcher that failed it
    "patcher_trust.json",    // the trusted root and the signed metadata's versions
};

// Lower case. The libraries the launcher loads by name: Windows looks for one
// that is not a KnownDLL beside the program first, so a file placed there runs
// inside the launcher. Refused on every platform, so that no release can even
// place one. Each name once, in the first group it belongs to.
constexpr auto kLoadedLibraries = std::to_array<std::string_view>({
    // Imports of Patcher.exe and patcher-cli.exe (objdump -p), zlib1.dll in a
    // build linked to zlib dynamically.
    "advapi32.dll",
    "bcrypt.dll",
    "gdi32.dll",
    "kernel32.dll",
    "msvcrt.dll",
    "ole32.dll",
    "shell32.dll",
    "shlwapi.dll",
    "user32.dll",
    "winhttp.dll",
    "zlib1.dll",
    // What WebView2Loader.dll loads by name at run time (its strings), and
    // the ntdll every process has.
    "version.dll",
    "mscoree.dll",
    "kernelbase.dll",
    "api-ms-win-core-version-l1-1-0.dll",
    "ntdll.dll",
    // The system libraries outside the KnownDLLs, which a launcher build loads
    // (or may load) at run time from the system folder.
    "crypt32.dll",
    "comctl32.dll",
    "uxtheme.dll",
    "dwmapi.dll",
    // The other KnownDLLs a launcher build may import.
    "oleaut32.dll",
    "comdlg32.dll",
    "imm32.dll",
    "psapi.dll",
    "rpcrt4.dll",
    "ws2_32.dll",
    "shcore.dll",
    "setupapi.dll",
});

// Lower case, at any depth: the part file a download or an extraction writes
// beside its file ("Model/x.bin.part"), which would be taken for a resume of
// that file and deleted.
constexpr std::string_view kPartSuffix = ".part";

std::string lowered(std::string_view text) { return lowerAscii(std::string(text)); }

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool endsWithNoCase(std::string_view text, std::string_view lowerSuffix) {
    if (text.size() < lowerSuffix.size()) return false;
    const std::string_view end = text.substr(text.size() - lowerSuffix.size());
    return std::equal(end.begin(), end.end(), lowerSuffix.begin(), [](char c, char lower) {
        return (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == lower;
    });
}

bool isSiblingEnd(std::string_view name, std::size_t end) { return end == name.size() || name[end] == '.'; }

// True when `name` (ASCII letters lowered) is `launcherName` or a sibling the
// launcher makes from it (".tmp", ".part", ".old").
bool namesLauncherFile(std::string_view name, bool ascii, std::string_view launcherName) {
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

// Every launcher name, lowered, made once: the test runs for each entry of a
// release of many files.
struct LauncherNameList {
    std::vector<std::string> names;
    bool complete = true;  // false when the program's own name could not be converted
};

const LauncherNameList& launcherNameList() {
    static const LauncherNameList list = [] {
        LauncherNameList made;
        for (std::string_view name : kLauncherNames) made.names.emplace_back(name);
        for (std::string_view name : kLoadedLibraries) made.names.emplace_back(name);
        for (std::string_view name : {kNewPatcherName, kOldPatcherName, kFailedPatcherName})
            made.names.push_back(lowered(name));
        try {
            made.names.push_back(lowered(pathToNarrow(patcherExecutableName())));
        } catch (const std::exception&) {
            made.complete = false;  // cannot happen for the fixed names; refusing is the safe answer
        }
        return made;
    }();
    return list;
}

}  // namespace

bool isLauncherPath(std::string_view manifestPath) {
    // Plain loops: find_first_of with a set calls memchr once per character.
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    std::size_t lastStart = manifestPath.size();
    while (lastStart > 0 && !separator(manifestPath[lastStart - 1])) --lastStart;
    if (endsWithNoCase(manifestPath.substr(lastStart), kPartSuffix)) return true;
    std::size_t end = 0;
    while (end < manifestPath.size() && !separator(manifestPath[end])) ++end;
    const std::string first = lowered(manifestPath.substr(0, end));
    if (first.find('~') != std::string::npos) return true;
    if (isBundleTempName(first)) return true;  // a bundle task's own temp file
    const LauncherNameList& list = launcherNameList();
    const bool ascii = isAscii(first);
    for (const std::string& name : list.names)
        if (namesLauncherFile(first, ascii, name)) return true;
    return !list.complete;
}
