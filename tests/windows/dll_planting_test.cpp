// A system DLL planted in the game folder, beside the program (a manifest can
// put any file there, and Windows looks in the program's folder first for a
// DLL that is not a KnownDLL): the programs take WinHTTP from the system
// folder only, so the planted copy is never loaded. The copy leaves a marker
// beside itself when it is (tests/windows/fixtures/planted_dll.c).
// CNG (bcrypt.dll) is taken the same way but cannot be planted under Wine:
// Wine's own WinHTTP loads its crypt32, whose bcrypt import Wine then looks
// for in the program's folder first, whatever the program asked for.
// Wine prefers its own copy of a system DLL unless told otherwise, and a
// WINEDLLOVERRIDES that a Windows program sets for its child takes no effect
// there: the test gives the same order (native first) through Wine's registry
// key for the program, which the child does read.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "e2e/cli_process_win32.h"
#include "support/release_builder.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace fs = std::filesystem;

namespace {

// winhttp = native,builtin for patcher-cli.exe under Wine (elsewhere an
// unused key), for the life of the object.
class PlantedWinhttpFirstUnderWine {
public:
    PlantedWinhttpFirstUnderWine() {
        const std::wstring order = L"native,builtin";
        RegSetKeyValueW(HKEY_CURRENT_USER, kKey, L"winhttp", REG_SZ, order.c_str(),
                        static_cast<DWORD>((order.size() + 1) * sizeof(wchar_t)));
    }
    ~PlantedWinhttpFirstUnderWine() { RegDeleteKeyValueW(HKEY_CURRENT_USER, kKey, L"winhttp"); }
    PlantedWinhttpFirstUnderWine(const PlantedWinhttpFirstUnderWine&) = delete;
    PlantedWinhttpFirstUnderWine& operator=(const PlantedWinhttpFirstUnderWine&) = delete;

private:
    static constexpr const wchar_t* kKey = L"Software\\Wine\\AppDefaults\\patcher-cli.exe\\DllOverrides";
};

TEST(DllPlanting, AWinhttpDllBesideTheCliIsNeverLoaded) {
    const PlantedWinhttpFirstUnderWine nativeFirst;
    TempDir temp;
    const fs::path game = temp / "game";
    fs::create_directories(game);
    fs::copy_file(fs::path(PATCHER_BIN_DIR) / "patcher-cli.exe", game / "patcher-cli.exe");
    fs::copy_file(fs::path(PATCHER_TEST_BIN_DIR) / "planted/winhttp.dll", game / "winhttp.dll");
    TestHttpServer server;
    ReleaseBuilder release;
    release.add("Data/planting.res", "the game's data");
    for (const auto& [path, body] : release.servedFiles()) server.serve(path, TestResponse::text(body));
    writeFile(game / "patcher.ini", "BaseUrl=" + server.baseUrl() + "\r\n");

    CliProcess cli((game / "patcher-cli.exe").string(), {"--dir", game.string(), "update"});
    cli.rest();
    EXPECT_EQ(cli.wait(), 0) << cli.errors();
    // The marker's name follows the case the loader asked for (WINHTTP.dll.loaded).
    for (const fs::directory_entry& entry : fs::directory_iterator(game))
        EXPECT_NE(entry.path().extension().string(), ".loaded") << entry.path().filename().string();
    // Downloaded through WinHTTP: the system's copy did load.
    EXPECT_EQ(readFile(game / "Data/planting.res"), "the game's data");
}

}  // namespace
