#pragma once
// patcher.ini: the patcher's own settings, BaseUrl, Connections and the
// optional MaxDownloadKBps, kept in the install directory. Loaded once at start-up; never rewritten afterwards.
// The file is read as people write it: a UTF-8 byte-order mark (Notepad),
// spaces or tabs around the key and the value, keys in any case.

#include <cstddef>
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

// A line of patcher.ini that was neither blank, a comment nor taken.
struct IgnoredConfigLine {
    std::size_t number = 0;  // from 1
    std::string reason;      // "Connections va de 1 a 8"
    std::string shown;       // the line with control and non-ASCII bytes escaped, cut when long
};

// Applies the lines of a patcher.ini text to `config`: the last acceptable
// occurrence of each key wins; unknown keys and unacceptable values are ignored.
// Returns each ignored line that is neither blank nor a comment (";" or "#").
std::vector<IgnoredConfigLine> applyConfigText(std::string_view text, PatcherConfig& config);

// The debug log's line: "patcher.ini ligne 2 ignoree (<reason>): <shown>".
std::string debugLogLine(const IgnoredConfigLine& line);

// The status line said once at start: the first ignored line with its reason
// (what the player needs to mend the file), and how many more the debug log
// holds. Empty when nothing was ignored.
std::string ignoredLinesNotice(const std::vector<IgnoredConfigLine>& ignored);

// The file written when none can be read: the two settings, CR LF after each.
std::string defaultConfigText(const PatcherConfig& config);

// Reads <installDir>/patcher.ini into the context's base URL, connection
// count and download cap, or writes the context's values there when the file cannot be opened.
// Returns the lines it ignored.
std::vector<IgnoredConfigLine> loadConfiguration(PatcherContext& context);
