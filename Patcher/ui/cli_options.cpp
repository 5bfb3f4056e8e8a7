#include "ui/cli_options.h"

namespace {

std::optional<CliOptions::Mode> modeNamed(const std::string& argument) {
    if (argument == "--stdio") return CliOptions::Mode::Stdio;
    if (argument == "update") return CliOptions::Mode::Update;
    if (argument == "verify") return CliOptions::Mode::Verify;
    if (argument == "repair") return CliOptions::Mode::Repair;
    return std::nullopt;
}

}  // namespace

std::optional<CliOptions> parseCliOptions(const std::vector<std::string>& arguments, std::string& error) {
    CliOptions options;
    bool haveMode = false;
    bool haveDir = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--dir") {
            if (haveDir) {
                error = "--dir given twice";
                return std::nullopt;
            }
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                error = "--dir needs a directory";
                return std::nullopt;
            }
            options.installDir = arguments[++i];
            haveDir = true;
        } else if (const auto mode = modeNamed(argument)) {
            if (haveMode) {
                error = "give one of --stdio, update, verify or repair, once";
                return std::nullopt;
            }
            options.mode = *mode;
            haveMode = true;
        } else {
            error = "unknown argument: " + argument;
            return std::nullopt;
        }
    }
    if (!haveMode) {
        error = "missing --stdio, update, verify or repair";
        return std::nullopt;
    }
    return options;
}
