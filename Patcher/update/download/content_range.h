#pragma once
// The check of a 206 answer to a request for the rest of a file.

#include <cstdint>
#include <string_view>

// Whether a Content-Range value is exactly "bytes <offset>-<size - 1>/<size>":
// the rest of a file of `size` bytes from `offset` on, nothing else.
bool contentRangeContinues(std::string_view value, std::uint64_t offset, std::uint64_t size);
