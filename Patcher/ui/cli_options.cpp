#include "ui/cli_options.h"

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
        } else if (argument == "--stdio" || argument == "update") {
            if (haveMode) {
                error = "give either --stdio or update, once";
                return std::nullopt;
            }
            options.mode = argument == "--stdio" ? CliOptions::Mode::Stdio : CliOptions::Mode::Update;
            haveMode = true;
        } else {
            error = "unknown argument: " + argument;
            return std::nullopt;
        }
    }
    if (!haveMode) {
        error = "missing --stdio or update";
        return std::nullopt;
    }
    return options;
}
