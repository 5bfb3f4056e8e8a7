#include "core/text.h"

#include <windows.h>

#include <stdexcept>
#include <string>

// Narrow names go through the process's narrow code page: the active ANSI code
// page, or the OEM one when the file functions have been switched to it. A name
// that the code page cannot carry throws, in both directions.

namespace {

UINT narrowCodePage() { return AreFileApisANSI() ? CP_ACP : CP_OEMCP; }

bool isUtf8(UINT codePage) { return (codePage == CP_ACP ? GetACP() : GetOEMCP()) == CP_UTF8; }

}  // namespace

std::filesystem::path narrowToPath(std::string_view name) {
    if (name.empty()) return {};
    const UINT codePage = narrowCodePage();
    const int inputLength = static_cast<int>(name.size());
    const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, name.data(), inputLength, nullptr, 0);
    if (length <= 0) throw std::range_error("narrowToPath: name not valid in the narrow code page");
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, name.data(), inputLength, wide.data(), length);
    return std::filesystem::path(std::move(wide));
}

std::string pathToNarrow(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();
    if (wide.empty()) return {};
    const UINT codePage = narrowCodePage();
    const int inputLength = static_cast<int>(wide.size());
    // UTF-8 has no default character: invalid input (a lone surrogate) is the only failure.
    const bool utf8 = isUtf8(codePage);
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = utf8 ? nullptr : &usedDefault;
    const int length = WideCharToMultiByte(codePage, flags, wide.data(), inputLength, nullptr, 0, nullptr,
                                           usedDefaultOut);
    if (length <= 0 || usedDefault) {
        throw std::range_error("pathToNarrow: path not representable in the narrow code page");
    }
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), inputLength, narrow.data(), length, nullptr, nullptr);
    return narrow;
}

WideString pathToWide(const std::filesystem::path& path) {
    const std::wstring& wide = path.native();  // UTF-16 already: wchar_t is 16 bits here
    return WideString(wide.begin(), wide.end());
}
