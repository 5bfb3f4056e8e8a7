#include "update/launch/game_launch.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace {

// Windows programs start with the "MZ" of their DOS header.
bool isWindowsProgram(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    char magic[2] = {};
    return in.read(magic, sizeof magic) && magic[0] == 'M' && magic[1] == 'Z';
}

// The first executable regular file named `name` in a folder of PATH. Only
// absolute folders count: an empty or relative entry would name a folder
// relative to wherever the launcher happens to run.
std::optional<std::filesystem::path> findOnPath(std::string_view name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    const std::string_view folders = path;
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string_view::npos) end = folders.size();
        const std::filesystem::path folder(std::string(folders.substr(start, end - start)));
        start = end + 1;
        if (!folder.is_absolute()) continue;
        const std::filesystem::path candidate = folder / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ClientCommand> clientCommandFor(const std::filesystem::path& client) {
    if (!isWindowsProgram(client)) return ClientCommand{client, {}};
    const std::optional<std::filesystem::path> wine = findOnPath("wine");
    if (!wine) return std::nullopt;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(client, error);
    return ClientCommand{*wine, {(error ? client : absolute).string()}};
}
