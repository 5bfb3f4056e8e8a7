/*
 * Keeps the process-wide paths, base URL and connection count in one static object that the
 * getters hand out by reference and the setters change without a lock. The setters therefore have
 * to finish before other threads read.
 */
#include "app/process_values.h"

#include "core/site_host.h"

namespace Process {
namespace {

struct Values {
    std::filesystem::path executablePath;
    std::filesystem::path installDir;
    std::string baseUrl = defaultBaseUrl();
    int connectionCount = kDefaultConnections;
};

// Built on the first call, so it is ready even when used during another file's static
// initialisation.
Values& values() {
    static Values instance;
    return instance;
}

}  // namespace

const std::filesystem::path& executablePath() { return values().executablePath; }
const std::filesystem::path& installDir() { return values().installDir; }
const std::string& baseUrl() { return values().baseUrl; }
int connectionCount() { return values().connectionCount; }

// Overwrites the install folder too, so a different folder has to be given to setInstallDir after
// this call, not before.
void setExecutablePath(const std::filesystem::path& path) {
    values().executablePath = path;
    values().installDir = installDirOf(path);
}

void setInstallDir(const std::filesystem::path& dir) { values().installDir = dir; }
void setBaseUrl(std::string url) { values().baseUrl = std::move(url); }
void setConnectionCount(int count) { values().connectionCount = count; }

std::string defaultBaseUrl() { return std::string("https://") + kSiteHost; }

std::filesystem::path installDirOf(const std::filesystem::path& executable) {
    return executable.parent_path();
}

std::filesystem::path inInstallDir(std::string_view relativeName) {
    return installDir() / narrowToPath(relativeName);
}

}  // namespace Process

WideString windowTitle() {
    WideString title = u"KorvaleMMO Patcher v";
    for (char digit : std::to_string(Process::kPatcherBuild)) title += static_cast<char16_t>(digit);
    return title;
}
