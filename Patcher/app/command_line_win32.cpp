#include <windows.h>
#include <shellapi.h>

#include "app/startup.h"
#include "core/text.h"

// argv is in the ANSI code page, where a name outside it has already become
// question marks; the wide command line has every name as typed.
std::vector<std::string> commandLineArguments(int argc, char** argv) {
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i) {
        const std::wstring_view argument(wide[i]);
        arguments.push_back(
            wideToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(argument.data()), argument.size())));
    }
    LocalFree(wide);
    return arguments;
}
