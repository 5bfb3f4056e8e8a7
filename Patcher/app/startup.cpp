#include "app/startup.h"

#include <cstdio>

#include "app/patcher_config.h"
#include "app/process_values.h"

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
    std::printf("%d\n", Process::kPatcherBuild);
    std::fflush(stdout);
}

void prepareProcess(const std::filesystem::path& installDirOverride) {
    Process::setExecutablePath(currentExecutablePath());
    if (!installDirOverride.empty()) Process::setInstallDir(installDirOverride);
    loadConfiguration();
}
