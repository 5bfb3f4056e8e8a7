// patcher-cli, which carries no application manifest and so runs in the
// machine's ANSI code page on Windows, with names that are not ASCII: a game
// folder given by --dir and game files listed raw and as \u escapes.

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cli_fixture.h"

namespace {

using Lines = std::vector<std::string>;
using NativeName = fs::path::string_type;

struct GameName {
    std::string utf8;
    std::u16string wide;  // the same name, written independently of any conversion
};

const GameName kNames[] = {
    {"Locale/fr/G\xC3\xA9n\xC3\xA9ral \xC3\xA9t\xC3\xA9.txt", u"Locale/fr/G\u00E9n\u00E9ral \u00E9t\u00E9.txt"},
    {"Data/Stra\xC3\x9F"
     "e.res",
     u"Data/Stra\u00DFe.res"},
    {"Locale/\xE4\xB8\xAD\xE6\x96\x87/\xE6\x96\x87\xE5\xAD\x97.txt", u"Locale/\u4E2D\u6587/\u6587\u5B57.txt"},
    {"Data/\xF0\x9F\x8E\x89.res", u"Data/\U0001F389.res"},
};

NativeName nativeOf(const std::u16string& wide, const std::string& utf8) {
#ifdef _WIN32
    (void)utf8;
    return NativeName(wide.begin(), wide.end());
#else
    (void)wide;
    return utf8;
#endif
}

std::string utf8Of(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Under Wine, the name the Linux file system holds for `path` (Wine stores
// names as UTF-8 there); nothing on Windows itself or on Linux.
std::optional<std::string> linuxNameUnderWine(const fs::path& path) {
#ifdef _WIN32
    using UnixName = char*(CDECL*)(const wchar_t*);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto unixName =
        kernel ? reinterpret_cast<UnixName>(reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")))
               : nullptr;
    if (!unixName) return std::nullopt;
    char* name = unixName(path.c_str());
    if (!name) return std::string();
    std::string result(name);
    HeapFree(GetProcessHeap(), 0, name);
    return result;
#else
    (void)path;
    return std::nullopt;
#endif
}

class UnicodeNamesCliTest : public PatcherCliTest, public ::testing::WithParamInterface<bool> {
protected:
    // Game files below the install directory as the platform names them.
    std::set<NativeName> installedNames() const {
        std::set<NativeName> names;
        for (const auto& entry : fs::recursive_directory_iterator(install)) {
            if (!entry.is_regular_file()) continue;
            NativeName name = entry.path().lexically_relative(install).native();
            for (auto& c : name)
                if (c == '\\') c = '/';
            if (name.find('/') != NativeName::npos) names.insert(name);  // the launcher's own files sit at the top
        }
        return names;
    }
};

TEST_P(UnicodeNamesCliTest, UpdateInstallsEveryNameAsSpelledInAFolderNamedOutsideTheCodePage) {
    const bool escaped = GetParam();
    // Accents, CJK and an emoji in the game folder's own name.
    install = temp / fs::path(u8"Jeux G\u00E9n\u00E9ral \u6587\u5B57 \U0001F389");
    fs::create_directories(install);
    writeConfig(server.baseUrl());

    ReleaseBuilder release;
    release.version(2);
    std::set<NativeName> expected;
    for (const GameName& name : kNames) {
        release.add(name.utf8, "content of " + name.utf8);
        expected.insert(nativeOf(name.wide, name.utf8));
    }
    publish(release);
    if (escaped) {
        // As a JSON writer that escapes everything outside ASCII would list them.
        std::string manifest = release.manifestText();
        for (const GameName& name : kNames) {
            std::string json;
            for (const char16_t unit : name.wide) {
                if (unit < 0x80) {
                    json += static_cast<char>(unit);
                    continue;
                }
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
                json += escape;
            }
            for (std::size_t at = manifest.find(name.utf8); at != std::string::npos; at = manifest.find(name.utf8))
                manifest.replace(at, name.utf8.size(), json);
        }
        ASSERT_TRUE(std::all_of(manifest.begin(), manifest.end(), [](char c) { return (c & 0x80) == 0; }));
        server.serve("/patch/version.json", TestResponse::text(manifest));
    }

    for (int round = 0; round < 2; ++round) {
        CliProcess cli({"--dir", utf8Of(install), "update"});
        const Lines lines = cli.rest();
        EXPECT_EQ(cli.wait(), 0) << cli.errors();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), round == 0 ? "Pret a jouer." : "A jour.");
        EXPECT_EQ(installedNames(), expected);
        for (const GameName& name : kNames) {
            const fs::path file = install / nativeOf(name.wide, name.utf8);
            EXPECT_EQ(readFile(file), "content of " + name.utf8) << name.utf8;
            if (const auto onLinux = linuxNameUnderWine(file)) {
                EXPECT_TRUE(onLinux->ends_with("/" + name.utf8)) << *onLinux;
            }
        }
    }
    // Each file was asked for once, under its own name.
    for (const GameName& name : kNames) EXPECT_EQ(server.requestsFor("/patch/" + name.utf8).size(), 1u) << name.utf8;
}

INSTANTIATE_TEST_SUITE_P(Manifest, UnicodeNamesCliTest, ::testing::Bool(),
                         [](const auto& p) { return std::string(p.param ? "Escaped" : "Raw"); });

}  // namespace
