#pragma once
// patcher.ini: the patcher's own settings, BaseUrl, Connections and the
// optional MaxDownloadKBps, kept in the install directory. Loaded once at start-up; never rewritten afterwards.
// The file is read as people write it: a UTF-8 byte-order mark (Notepad),
// spaces or tabs around the key and the value, keys in any case.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/patcher_context.h"

struct PatcherConfig {
    std::string baseUrl;
    int connections = 0;
    int maxDownloadKBps = 0;  // 0: no cap
};

// Applies the lines of a patcher.ini text to `config`: the last acceptable
// occurrence of each key wins; unknown keys and unacceptable values are ignored.
// Returns one debug log line for each ignored line that is neither blank nor a
// comment (";" or "#"), naming its number and showing it with control bytes
// and non-ASCII bytes escaped.
std::vector<std::string> applyConfigText(std::string_view text, PatcherConfig& config);

// The file written when none can be read: the two settings, CR LF after each.
std::string defaultConfigText(const PatcherConfig& config);

// Reads <installDir>/patcher.ini into the context's base URL, connection
// count and download cap, or writes the context's values there when the file cannot be opened.
// Returns the debug log lines about the lines it ignored.
std::vector<std::string> loadConfiguration(PatcherContext& context);
