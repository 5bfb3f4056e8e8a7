#pragma once
// Progress and sizes as people read them in patcher-cli, in the page's forms:
// "1.5 Mo", "3.00 Go", "42%", "12 / 500 fichiers".

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/ui_channel.h"

// At least 1024^3 bytes: gibibytes with two decimals and " Go"; below that,
// mebibytes with one decimal and " Mo" (0 gives "0.0 Mo").
std::string formatSize(std::uint64_t bytes);

// The estimated time left as the page shows it: "45 s restantes", "1 min 20 s
// restantes", "2 h 5 min restantes", "1 s restante"; empty when negative (unknown).
std::string formatTimeLeft(std::int64_t seconds);

// Percent, downloaded / total, speed ("/s", left out while 0) and the time left
// beside it (left out while unknown), the file count
// (left out unless both numbers are nonzero) and the current file with forward
// slashes. When `maxWidth` is nonzero the current file is shortened from its
// front ("...") so that the line fits; the other parts are never cut.
std::string progressLine(const ProgressRecord& record, std::size_t maxWidth = 0);
