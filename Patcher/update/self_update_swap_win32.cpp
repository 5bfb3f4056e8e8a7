#include "update/self_update_swap.h"

#include <windows.h>

#include <string>
#include <vector>

std::filesystem::path patcherExecutableName() { return L"Patcher.exe"; }

// An executable file needs no permission of its own here.
void makeStartable(const std::filesystem::path&) {}

// The command line is the quoted path and nothing else, in a writable buffer.
bool startPatcherProcess(const std::filesystem::path& executable, const std::filesystem::path& workingDir) {
    const std::wstring commandLine = L"\"" + executable.native() + L"\"";
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(executable.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        workingDir.c_str(), &startup, &process))
        return false;
    if (process.hProcess) CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);
    return true;
}
