/*
 * Starts a program with CreateProcessW from a command line quoted here. Both start functions use
 * createProgramProcess: startDetachedProcess closes the new handles as it returns, while
 * startWatchedProcess moves them into a Win32WatchedProcess, which polls and kills through the
 * process handle. Closing the handles does not end the program, so dropping either one lets it run
 * on.
 */
#include "update/launch/detached_process.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "core/text.h"
#include "update/launch/command_line_win32.h"

namespace {

// Both handles of a started process, closed on every way out.
struct ProcessHandles {
    // Zeroed, so the destructor skips handles that were never filled in.
    PROCESS_INFORMATION info{};
    ~ProcessHandles() {
        if (info.hProcess) CloseHandle(info.hProcess);
        if (info.hThread) CloseHandle(info.hThread);
    }
};

// The command line is the quoted program path, then each argument after one
// space, quoted where needed, in a writable buffer: CreateProcessW may change
// it. No handle is inherited; `process` gets the new process's.
DetachedStart createProgramProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                   const std::filesystem::path& workingDir, ProcessHandles& process) {
    // A Windows file name cannot hold a double quote, so plain quotes around the path are enough.
    std::wstring commandLine = L"\"" + program.native() + L"\"";
    for (const std::string& argument : arguments) commandLine += L' ' + quotedArgument(utf8ToWide(argument));
    std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
    buffer.push_back(L'\0');

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, workingDir.c_str(),
                        &startup, &process.info)) {
        // The error is read before any other call can overwrite it.
        return GetLastError() == ERROR_BAD_EXE_FORMAT ? DetachedStart::WrongExecutableFormat : DetachedStart::Failed;
    }
    return DetachedStart::Started;
}

class Win32WatchedProcess final : public WatchedProcess {
public:
    // The swap leaves nulls in the caller's struct, so its destructor closes nothing and each
    // handle keeps a single owner.
    explicit Win32WatchedProcess(ProcessHandles& started) { std::swap(process_.info, started.info); }

    // A process handle is signalled once its process has ended; a timeout of 0 looks without
    // waiting.
    bool ended() override { return WaitForSingleObject(process_.info.hProcess, 0) == WAIT_OBJECT_0; }

    void kill() override {
        if (ended()) return;
        TerminateProcess(process_.info.hProcess, 1);
        // TerminateProcess only begins the end and returns, so the wait is what makes the program
        // gone when kill returns.
        WaitForSingleObject(process_.info.hProcess, INFINITE);
    }

private:
    ProcessHandles process_;
};

}  // namespace

std::wstring quotedArgument(const WideString& argument) {
    // Backslashes alone need no quotes: they are read literally unless a double quote follows
    // them.
    if (!argument.empty() && argument.find_first_of(u" \t\"") == WideString::npos)
        return std::wstring(argument.begin(), argument.end());
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const char16_t unit : argument) {
        if (unit == u'\\') {
            ++backslashes;
            continue;
        }
        // A run of backslashes is held back until the next character shows how it is read. Before
        // a quote it is doubled, plus one to escape the quote: one backslash and a quote become
        // three backslashes and a quote. Before anything else the run goes out unchanged.
        quoted.append(unit == u'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += static_cast<wchar_t>(unit);
    }
    // Backslashes at the end come before the closing quote, so they are doubled too; a folder
    // ending in one backslash ends in two, and the quote still closes the argument.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

DetachedStart startDetachedProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                   const std::filesystem::path& workingDir) {
    ProcessHandles process;  // closed at once: nothing is kept
    return createProgramProcess(program, arguments, workingDir, process);
}

std::unique_ptr<WatchedProcess> startWatchedProcess(const std::filesystem::path& program,
                                                    const std::vector<std::string>& arguments,
                                                    const std::filesystem::path& workingDir) {
    ProcessHandles process;
    if (createProgramProcess(program, arguments, workingDir, process) != DetachedStart::Started) return nullptr;
    return std::make_unique<Win32WatchedProcess>(process);
}
