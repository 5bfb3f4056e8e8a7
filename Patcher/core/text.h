#pragma once
// Text conversions between UTF-8 byte strings and UTF-16 wide strings, ASCII
// lowering, the request path percent-encoder, and the rule that turns narrow
// names into file-system paths. (The page's JSON is written in ui/page_protocol.)

#include <filesystem>
#include <string>
#include <string_view>

// UTF-16 code units on every platform.
using WideString = std::u16string;

// Invalid UTF-8 sequences become U+FFFD; never fails.
WideString utf8ToWide(std::string_view text);
// Unpaired surrogates become U+FFFD; never fails.
std::string wideToUtf8(std::u16string_view text);

// ASCII letters A to Z lowered, other bytes unchanged.
std::string lowerAscii(std::string text);

// Percent-encodes every byte but A-Z a-z 0-9 - _ . ~ /
std::string urlEncodePath(std::string_view path);

// A relative narrow name (from JSON or a zip entry) as a platform path. Names
// are UTF-8 on every platform, never in the process's code page. Throws
// std::exception subclasses on Windows when the name is not valid UTF-8 (never
// on POSIX: the bytes are the path).
std::filesystem::path narrowToPath(std::string_view name);
// The reverse: a platform path as a UTF-8 byte string. Throws on Windows when
// the path holds an unpaired surrogate.
std::string pathToNarrow(const std::filesystem::path& path);
// A platform path as UTF-16 for display and command lines; never fails. On
// Windows the path's own wide form (any name, whatever the code page); on
// POSIX its bytes read as UTF-8.
WideString pathToWide(const std::filesystem::path& path);
