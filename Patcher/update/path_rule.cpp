#include "update/path_rule.h"

#include <exception>

#include "core/text.h"
#include "update/launcher_files.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// One spelling per file: no empty or "." component (doubled separators, a
// trailing one, "./"), no component that Windows would read without its
// trailing dots or spaces, no NUL (the platform would cut the name there) and
// no ":" (a named stream of another file on Windows). Such a name would be
// written under one name and compared by the cleanups under another.
bool hasOneNormalForm(std::string_view path) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        const std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == ".") return false;
        if (component.back() == '.' || component.back() == ' ') return false;
        if (end == path.size()) return true;
        start = end + 1;
    }
}

}  // namespace

bool passesPathRule(std::string_view path) {
    if (path.empty()) return false;
    if (path.find("..") != std::string_view::npos) return false;
    if (isSeparator(path.front())) return false;
    if (path.find(':') != std::string_view::npos) return false;   // drive letters included
    if (path.find('\0') != std::string_view::npos) return false;
    if (!hasOneNormalForm(path)) return false;
    return !isLauncherPath(path);
}

std::optional<std::filesystem::path> gameFilePath(const std::filesystem::path& installDir,
                                                  std::string_view manifestPath) {
    if (!passesPathRule(manifestPath)) return std::nullopt;
    try {
        return installDir / narrowToPath(manifestPath);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
