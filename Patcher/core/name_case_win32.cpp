#include <windows.h>

#include <utility>

#include "core/name_case.h"
#include "core/text.h"

// The system's file-system casing (LCMapStringEx without linguistic casing,
// in the invariant locale): the upper-case mapping NTFS compares names with,
// one UTF-16 unit for one, as CompareStringOrdinal does when it ignores case.
std::string foldNameCase(std::string name) {
    const WideString wide = utf8ToWide(name);
    // Bytes that are not UTF-8 would all read as U+FFFD, making different
    // names one: they are folded as bytes instead.
    if (wide.empty() || wideToUtf8(wide) != name || wide.size() > 0x7FFFFFFF) return lowerAscii(std::move(name));
    WideString upper(wide.size(), u'\0');
    const int written = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, reinterpret_cast<LPCWSTR>(wide.data()),
                                      static_cast<int>(wide.size()), reinterpret_cast<LPWSTR>(upper.data()),
                                      static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (written != static_cast<int>(wide.size())) return lowerAscii(std::move(name));
    return lowerAscii(wideToUtf8(upper));
}
