#pragma once
// The times signed metadata carries ("2027-01-02T17:30:00Z", UTC, to the
// second) and the clock they are judged by: the computer's own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Seconds since 1970-01-01T00:00:00Z.
using WallClock = std::function<std::int64_t()>;

std::int64_t systemWallClock();

// The seconds of exactly "YYYY-MM-DDTHH:MM:SSZ" (a real date, years 1970 to
// 9999); nullopt for anything else.
std::optional<std::int64_t> parseUtcTime(std::string_view text);

// The form parseUtcTime reads.
std::string formatUtcTime(std::int64_t seconds);
