#include "update/launch/launcher_health.h"

#include <fstream>
#include <system_error>

#include "core/own_file.h"
#include "core/text.h"
#include "update/download/self_update_download.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPending = "pending\n";
constexpr std::string_view kHealthy = "healthy\n";
// Both files hold a line or two: anything longer is not one of them.
constexpr std::uintmax_t kMaxBytes = 256;

fs::path checkFile(const fs::path& installDir) { return installDir / narrowToPath(kHealthCheckName); }

// The text of a small regular file (a pipe or a device at the name would hold the read).
std::optional<std::string> smallFileText(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec)) || ec) return std::nullopt;
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMaxBytes) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::string text(static_cast<std::size_t>(size), '\0');
    if (!in.read(text.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    return text;
}

}  // namespace

bool beginHealthCheck(const fs::path& installDir) {
    int error = 0;
    return replaceOwnFile(checkFile(installDir), kPending, error);
}

void reportLauncherHealthy(const fs::path& installDir) {
    int error = 0;
    replaceOwnFile(checkFile(installDir), kHealthy, error);  // renamed over: never read half written
}

bool launcherReportedHealthy(const fs::path& installDir) { return smallFileText(checkFile(installDir)) == kHealthy; }

bool healthCheckPending(const fs::path& installDir) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(checkFile(installDir), ec));
}

void endHealthCheck(const fs::path& installDir) {
    std::error_code ec;
    fs::remove(checkFile(installDir), ec);
}

bool refuseLauncher(const fs::path& installDir, std::string_view sha256) {
    int error = 0;
    return isDigestText(sha256) &&
           replaceOwnFile(installDir / narrowToPath(kRefusedLauncherName), std::string(sha256) + "\n", error);
}

std::optional<std::string> refusedLauncherDigest(const fs::path& installDir) {
    std::optional<std::string> text = smallFileText(installDir / narrowToPath(kRefusedLauncherName));
    if (!text) return std::nullopt;
    while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
    if (!isDigestText(*text)) return std::nullopt;
    return text;
}
