/*
 * Builds the PatcherContext a host runs on, and answers the version query by a plain text search
 * that needs no context. prepareProcess settles the paths first, since loadConfiguration works on
 * a context whose install directory is already set. The release key goes in last, after the
 * configuration has been read.
 */
#include "app/startup.h"

#include <cstdio>

#include "app/patcher_config.h"
#include "net/release_key.h"

std::string commandLineText(int argc, char** argv) {
    std::string line;
    for (int i = 0; i < argc; ++i) {
        if (i > 0) line += ' ';
        line += argv[i];
    }
    return line;
}

bool asksForVersion(std::string_view commandLine) {
    return commandLine.find("--print-version") != std::string_view::npos;
}

void printVersion() {
    std::printf("%d\n", kPatcherBuild);
    std::fflush(stdout);
}

std::filesystem::path installDirOf(const std::filesystem::path& executable) { return executable.parent_path(); }

PatcherContext prepareProcess(const std::filesystem::path& installDirOverride,
                              std::vector<std::string>* ignoredConfigLines) {
    PatcherContext context;
    context.executablePath = currentExecutablePath();
    context.installDir = installDirOverride.empty() ? installDirOf(context.executablePath) : installDirOverride;
    const std::vector<IgnoredConfigLine> ignored = loadConfiguration(context);
    context.startNotice = ignoredLinesNotice(ignored);
    // Both reports come from the one list of ignored lines; entries the caller's vector already
    // held are dropped, not added to.
    if (ignoredConfigLines) {
        ignoredConfigLines->clear();
        for (const IgnoredConfigLine& line : ignored) ignoredConfigLines->push_back(debugLogLine(line));
    }
    context.releaseKey = std::string(builtInReleaseKey());
    return context;
}
