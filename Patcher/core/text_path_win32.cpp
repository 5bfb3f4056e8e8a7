#include "core/text.h"

#include <windows.h>

#include <stdexcept>
#include <string>

// Narrow names are UTF-8, whatever the process's ANSI or OEM code page: the
// manifest, the install record and zip entries all carry UTF-8, and the wide
// path is what the file system stores. Invalid UTF-8, or a wide path with an
// unpaired surrogate, throws rather than turning into some other name.

std::filesystem::path narrowToPath(std::string_view name) {
    if (name.empty()) return {};
    const int inputLength = static_cast<int>(name.size());
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), inputLength, nullptr, 0);
    if (length <= 0) throw std::range_error("narrowToPath: name is not valid UTF-8");
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), inputLength, wide.data(), length);
    return std::filesystem::path(std::move(wide));
}

std::string pathToNarrow(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    if (wide.empty()) return {};
    const int inputLength = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), inputLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) throw std::range_error("pathToNarrow: path holds an unpaired surrogate");
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), inputLength, narrow.data(), length, nullptr,
                        nullptr);
    return narrow;
}

WideString pathToWide(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();  // UTF-16 already: wchar_t is 16 bits here
    return WideString(wide.begin(), wide.end());
}
