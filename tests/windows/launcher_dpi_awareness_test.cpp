// Patcher.exe is per-monitor DPI aware from its first window on, as its
// application manifest declares: the system does not stretch its window, which
// sizes itself for its monitor's DPI instead. The DPI functions newer than the
// oldest Windows 10 long-term editions are looked up at run time: imported, any
// of them would keep the program from starting there at all.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/cli_process_win32.h"
#include "support/temp_dir.h"

namespace {

HWND mainWindowOf(DWORD process) {
    struct Search {
        DWORD process;
        HWND found;
    } search{process, nullptr};
    EnumWindows(
        [](HWND window, LPARAM parameter) -> BOOL {
            auto* s = reinterpret_cast<Search*>(parameter);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            wchar_t className[64] = {};
            GetClassNameW(window, className, 64);
            if (owner == s->process && std::wstring(className) == L"KorvaleMMOPatcherWnd") s->found = window;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The functions a program imports by name, read from its import table.
std::vector<std::string> importedNames(const std::filesystem::path& program) {
    std::vector<std::string> names;
    HMODULE image = LoadLibraryExW(program.wstring().c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    if (!image) return names;
    const auto* base = reinterpret_cast<const unsigned char*>(image);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& table = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + table.VirtualAddress);
         table.VirtualAddress && entry->Name; ++entry) {
        const DWORD thunks = entry->OriginalFirstThunk ? entry->OriginalFirstThunk : entry->FirstThunk;
        for (auto* thunk = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + thunks); thunk->u1.AddressOfData;
             ++thunk) {
            if (IMAGE_SNAP_BY_ORDINAL64(thunk->u1.Ordinal)) continue;
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + thunk->u1.AddressOfData);
            names.emplace_back(reinterpret_cast<const char*>(byName->Name));
        }
    }
    FreeLibrary(image);
    return names;
}

TEST(LauncherDpiAwareness, NoDpiFunctionNewerThanTheOldestSystemsIsImported) {
    const std::vector<std::string> names = importedNames(std::filesystem::path(PATCHER_BIN_DIR) / "Patcher.exe");
    ASSERT_FALSE(names.empty()) << "the import table was not read";
    EXPECT_NE(std::find(names.begin(), names.end(), "CreateWindowExW"), names.end());
    for (const char* late :
         {"SetProcessDpiAwarenessContext", "SetThreadDpiAwarenessContext", "GetDpiForWindow", "GetSystemMetricsForDpi",
          "AdjustWindowRectExForDpi", "GetDpiForMonitor", "SetProcessDpiAwareness"}) {
        EXPECT_EQ(std::find(names.begin(), names.end(), late), names.end()) << late << " is imported";
    }
}

TEST(LauncherDpiAwareness, TheMainWindowIsPerMonitorAware) {
    TempDir install;
    const std::filesystem::path bin(PATCHER_BIN_DIR);
    std::filesystem::copy_file(bin / "Patcher.exe", install / "Patcher.exe");
    writeFile(install / "patcher.ini", "BaseUrl=http://127.0.0.1:9\r\nConnections=1\r\n");
    CliProcess process((install / "Patcher.exe").string(), {});

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    HWND window = mainWindowOf(process.processId());
    while (!window && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        window = mainWindowOf(process.processId());
    }
    ASSERT_NE(window, nullptr) << "Patcher.exe showed no main window";
    // Windows gives the manifest's first choice, version 2; Wine 8 gives its
    // second, the first version. Either is sized by the program, per monitor.
    EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetWindowDpiAwarenessContext(window)),
              DPI_AWARENESS_PER_MONITOR_AWARE);
    process.kill();
}

}  // namespace
