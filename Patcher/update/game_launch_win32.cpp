#include "update/game_launch.h"

#include <windows.h>

#include <string>
#include <vector>

// The client gets the command line a double quote, its path, a double quote,
// one space and the keyword, in a writable buffer (CreateProcessW may change
// it). No handle is inherited and none is kept: the launcher does not wait.
ClientStart startClientProcess(const std::filesystem::path& client,
                               const std::filesystem::path& workingDir,
                               std::string_view keyword) {
    std::wstring commandLine = L"\"" + client.native() + L"\" ";
    commandLine.append(keyword.begin(), keyword.end());  // ASCII
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(client.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        workingDir.c_str(), &startup, &process)) {
        return GetLastError() == ERROR_BAD_EXE_FORMAT ? ClientStart::WrongExecutableFormat : ClientStart::Failed;
    }
    if (process.hProcess) CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);
    return ClientStart::Started;
}
