#include "core/regular_file_size.h"

#include <windows.h>

#include <system_error>

std::optional<std::uint64_t> regularFileSize(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA info{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info)) return std::nullopt;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // The attributes are the link's own: the file it leads to is asked for
        // (links are rare among game files, so the second query is too).
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        if (ec || !std::filesystem::is_regular_file(path, ec) || ec) return std::nullopt;
        return static_cast<std::uint64_t>(size);
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return std::nullopt;
    return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}
