// patcher-cli: the headless front end, driving the same update run as the launcher.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/startup.h"
#include "app/terminal.h"
#include "ui/cli_options.h"
#include "ui/stdio_host.h"
#include "ui/stream_message_box.h"
#include "ui/update_command.h"
#include "update/update_run.h"

namespace {

// Ends at once, as the launcher does: detached workers are not waited for.
[[noreturn]] void endProcess(int code) {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
    useBinaryStandardStreams();
    std::ios::sync_with_stdio(false);
    std::string error;
    const auto options = parseCliOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::cerr << "patcher-cli: " << error << '\n' << kCliUsage;
        return 2;
    }
    std::filesystem::path installDir;
    if (!options->installDir.empty()) {
        std::error_code failure;
        installDir = std::filesystem::absolute(options->installDir, failure);
        if (failure || !std::filesystem::is_directory(installDir, failure)) {
            std::cerr << "patcher-cli: not a directory: " << options->installDir.string() << '\n'
                      << kCliUsage;
            return 2;
        }
    }
    prepareProcess(installDir);

    if (options->mode == CliOptions::Mode::Update) {
        const UpdateCommandOutput output{std::cout, standardOutputIsTerminal(), terminalWidth()};
        endProcess(runUpdateCommand(output, runUpdate));
    }
    StreamMessageBox messageBox(std::cerr);
    StreamLinkOpener links(std::cerr);
    StdioHost host(std::cout, messageBox, links, runUpdate);
    endProcess(host.run(std::cin));
}
