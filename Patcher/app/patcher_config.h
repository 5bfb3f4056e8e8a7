#pragma once
// patcher.ini: the patcher's own two settings, BaseUrl and Connections, kept in
// the install directory. Loaded once at start-up; never rewritten afterwards.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/patcher_context.h"

struct PatcherConfig {
    std::string baseUrl;
    int connections = 0;
};

// Applies the lines of a patcher.ini text to `config`: the last acceptable
// occurrence of each key wins; unknown keys and unacceptable values are ignored.
void applyConfigText(std::string_view text, PatcherConfig& config);

// The file written when none can be read: the two settings, CR LF after each.
std::string defaultConfigText(const PatcherConfig& config);

// Reads <installDir>/patcher.ini into the context's base URL and connection
// count, or writes the context's values there when the file cannot be opened.
void loadConfiguration(PatcherContext& context);
