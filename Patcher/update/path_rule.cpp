#include "update/path_rule.h"

#include <exception>

#include "core/text.h"

bool passesPathRule(std::string_view path) {
    if (path.empty()) return false;
    if (path.find("..") != std::string_view::npos) return false;
    if (path.front() == '/' || path.front() == '\\') return false;
    if (path.size() >= 2 && path[1] == ':') return false;
    return true;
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
