#include "update/paths/path_rule.h"

#include <array>
#include <exception>
#include <string>

#include "core/text.h"
#include "update/paths/launcher_files.h"
#include "update/paths/protected_paths.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The base names Windows opens as a device in any folder, whatever the
// extension ("NUL.txt", "com1.tar.gz"), lowered.
constexpr std::array<std::string_view, 6> kDeviceNames = {"con", "prn", "aux", "nul", "conin$", "conout$"};

// What may follow "com" or "lpt" in a device name: a digit, or a superscript
// one, two or three, in UTF-8 or as the single byte of the Western code page.
constexpr std::array<std::string_view, 6> kSuperscriptDigits = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3",
                                                                "\xB9",     "\xB2",     "\xB3"};

// The base name is what comes before the first dot, with the spaces that
// Windows drops before an extension removed ("NUL .txt" is NUL). Windows also
// takes a dotless i for an I, in UTF-8 or as the single byte of the Turkish
// code page ("CON\u0131N$" is CONIN$).
bool isDeviceName(std::string_view component) {
    // Every device name starts with one of these letters, in either case: most
    // components are told apart here, without being copied.
    const char first = component.empty() ? '\0' : static_cast<char>(component[0] | 0x20);
    if (first != 'c' && first != 'p' && first != 'a' && first != 'n' && first != 'l') return false;
    std::string base;
    for (std::size_t i = 0; i < component.size() && component[i] != '.'; ++i) {
        if (component.substr(i, 2) == "\xC4\xB1") {
            base += 'i';
            ++i;
        } else {
            base += component[i] == '\xFD' ? 'i' : component[i];
        }
    }
    base = lowerAscii(base);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (std::string_view device : kDeviceNames)
        if (base == device) return true;
    if (!base.starts_with("com") && !base.starts_with("lpt")) return false;
    const std::string_view number = std::string_view(base).substr(3);
    if (number.size() == 1 && isDigit(number[0])) return true;
    for (std::string_view superscript : kSuperscriptDigits)
        if (number == superscript) return true;
    return false;
}

// "MODELF~1": Windows may take it for the short name of another file or
// folder of the same place, so one file would have two spellings.
bool looksLikeShortName(std::string_view component) {
    for (std::size_t i = component.find('~'); i != std::string_view::npos; i = component.find('~', i + 1))
        if (i + 1 < component.size() && isDigit(component[i + 1])) return true;
    return false;
}

// One spelling per file: no empty or "." component (doubled separators, a
// trailing one, "./"), no component that Windows would read without its
// trailing dots or spaces or as a short name, no NUL (the platform would cut
// the name there) and no ":" (a named stream of another file on Windows).
// Such a name would be written under one name and compared by the cleanups
// under another. No component names a device either: on Windows it opens
// the device (a verify reading "CON" would wait for the keyboard).
bool hasOneNormalForm(std::string_view path) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < path.size() && !isSeparator(path[end])) ++end;
        const std::string_view component = path.substr(start, end - start);
        if (component.empty() || component == ".") return false;
        if (component.back() == '.' || component.back() == ' ') return false;
        if (isDeviceName(component) || looksLikeShortName(component)) return false;
        if (end == path.size()) return true;
        start = end + 1;
    }
}

}  // namespace

bool passesPathRule(std::string_view path) {
    if (path.empty()) return false;
    if (path.find("..") != std::string_view::npos) return false;
    if (isSeparator(path.front())) return false;
    if (path.find(':') != std::string_view::npos) return false;  // drive letters included
    if (path.find('\0') != std::string_view::npos) return false;
    if (!hasOneNormalForm(path)) return false;
    return !isLauncherPath(path);
}

std::optional<std::filesystem::path> gameFilePath(const std::filesystem::path& installDir,
                                                  std::string_view manifestPath) {
    if (!passesPathRule(manifestPath)) return std::nullopt;
    try {
        return installDir / narrowToPath(manifestPath);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
