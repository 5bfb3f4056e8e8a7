#include "update/launch/detached_process.h"

#include <windows.h>

#include <string>
#include <vector>

#include "core/text.h"

namespace {

// Both handles of a started process, closed on every way out.
struct ProcessHandles {
    PROCESS_INFORMATION info{};
    ~ProcessHandles() {
        if (info.hProcess) CloseHandle(info.hProcess);
        if (info.hThread) CloseHandle(info.hThread);
    }
};

}  // namespace

// The command line is the quoted program path, then each argument after one
// space (the callers' arguments hold no space or quote), in a writable buffer:
// CreateProcessW may change it. No handle is inherited and none is kept.
DetachedStart startDetachedProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                   const std::filesystem::path& workingDir) {
    std::wstring commandLine = L"\"" + program.native() + L"\"";
    for (const std::string& argument : arguments) {
        const WideString wide = utf8ToWide(argument);
        commandLine += L' ';
        commandLine.append(wide.begin(), wide.end());
    }
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    ProcessHandles process;
    if (!CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, workingDir.c_str(),
                        &startup, &process.info)) {
        return GetLastError() == ERROR_BAD_EXE_FORMAT ? DetachedStart::WrongExecutableFormat : DetachedStart::Failed;
    }
    return DetachedStart::Started;
}
