#pragma once
// CliProcess on Windows (the Windows build's end-to-end tests, run under
// Wine): the child's stdin, stdout and stderr on pipes, read by one thread per
// pipe so that every wait can be bounded; the child ended if a test leaves it
// running.

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli_lines.h"
#include "update/launch/command_line_win32.h"

class CliProcess : public CliLines<CliProcess> {
public:
    static constexpr std::chrono::seconds kLimit{60};

    explicit CliProcess(const std::vector<std::string>& arguments)
        : CliProcess((std::filesystem::path(PATCHER_BIN_DIR) / "patcher-cli.exe").string(), arguments) {}

    // Any other program, found by its path.
    CliProcess(const std::string& program, const std::vector<std::string>& arguments) {
        HANDLE childIn = nullptr, childOut = nullptr, childErr = nullptr;
        if (!makePipe(childIn, input_, true) || !makePipe(output_, childOut, false) ||
            !makePipe(errors_, childErr, false)) {
            throw std::runtime_error("pipe failed");
        }
        std::wstring commandLine = quotedArgument(utf8ToWide(program));
        for (const std::string& argument : arguments) commandLine += L" " + quotedArgument(utf8ToWide(argument));

        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childIn;
        startup.hStdOutput = childOut;
        startup.hStdError = childErr;
        PROCESS_INFORMATION info{};
        const std::wstring application = wide(program);
        const BOOL started = CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                            CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
        CloseHandle(childIn);
        CloseHandle(childOut);
        CloseHandle(childErr);
        if (!started) throw std::runtime_error("cannot start " + program);
        CloseHandle(info.hThread);
        process_ = info.hProcess;
        outReader_ = std::thread([this] { readAll(output_, outBuffer_, outEnded_); });
        errReader_ = std::thread([this] { readAll(errors_, errBuffer_, errEnded_); });
    }

    ~CliProcess() {
        closeInput();
        kill();
        if (outReader_.joinable()) outReader_.join();
        if (errReader_.joinable()) errReader_.join();
        CloseHandle(output_);
        CloseHandle(errors_);
        if (process_) CloseHandle(process_);
    }

    // Ends the child at once, as a crash would.
    void kill() {
        if (process_ && !exitCode_) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, INFINITE);
            exitCode_ = -1;
        }
    }

    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    void send(const std::string& line) {
        const std::string text = line + "\n";
        DWORD written = 0;
        if (input_) WriteFile(input_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        // A child that has ended reads nothing more; that is all.
    }

    void closeInput() {
        if (input_) CloseHandle(input_);
        input_ = nullptr;
    }

    // The next stdout line; nullopt at the end of the output or after the limit.
    std::optional<std::string> nextLine(std::chrono::milliseconds limit = kLimit) {
        std::unique_lock<std::mutex> lock(mutex_);
        std::size_t end = std::string::npos;
        changed_.wait_for(lock, limit, [&] {
            end = outBuffer_.find('\n');
            return end != std::string::npos || outEnded_;
        });
        end = outBuffer_.find('\n');
        if (end == std::string::npos) return std::nullopt;
        std::string line = outBuffer_.substr(0, end);
        outBuffer_.erase(0, end + 1);
        return line;
    }

    // The exit code; -1 when the child had to be ended after the limit.
    int wait() {
        if (exitCode_) return *exitCode_;
        const auto limit = static_cast<DWORD>(std::chrono::milliseconds(kLimit).count());
        if (WaitForSingleObject(process_, limit) != WAIT_OBJECT_0) {
            TerminateProcess(process_, 1);
            WaitForSingleObject(process_, INFINITE);
            exitCode_ = -1;
            return -1;
        }
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        exitCode_ = static_cast<int>(code);
        return *exitCode_;
    }

    DWORD processId() const { return GetProcessId(process_); }

    // Everything written to stderr so far (all of it once wait() returned and
    // the child's output has been read to its end).
    std::string errors() {
        if (exitCode_ && errReader_.joinable()) errReader_.join();
        std::lock_guard<std::mutex> lock(mutex_);
        return errBuffer_;
    }

private:
    static std::wstring wide(const std::string& text) {
        const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring out(static_cast<std::size_t>(length), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
        return out;
    }

    // A pipe whose child end is inheritable; `childReads` says which end that is.
    static bool makePipe(HANDLE& readEnd, HANDLE& writeEnd, bool childReads) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
        SetHandleInformation(childReads ? writeEnd : readEnd, HANDLE_FLAG_INHERIT, 0);
        return true;
    }

    // Reads until the child has ended and its pipe is empty. The end of the
    // pipe alone is not waited for: a process the child started can hold its
    // end open (under Wine, the desktop process that a child's first window
    // call starts keeps the handles it got from that child).
    void readAll(HANDLE pipe, std::string& buffer, bool& ended) {
        char block[65536];
        for (;;) {
            DWORD available = 0;
            if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) break;  // closed
            if (available == 0) {
                // Ended means everything it wrote is in the pipe: one more look, then done.
                if (WaitForSingleObject(process_, 10) != WAIT_OBJECT_0) continue;
                if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0) break;
            }
            DWORD got = 0;
            const DWORD wanted = available < sizeof block ? available : static_cast<DWORD>(sizeof block);
            if (!ReadFile(pipe, block, wanted, &got, nullptr) || got == 0) break;
            std::lock_guard<std::mutex> lock(mutex_);
            buffer.append(block, got);
            changed_.notify_all();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        ended = true;
        changed_.notify_all();
    }

    HANDLE process_ = nullptr;
    HANDLE input_ = nullptr;
    HANDLE output_ = nullptr;
    HANDLE errors_ = nullptr;
    std::thread outReader_;
    std::thread errReader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string outBuffer_;
    std::string errBuffer_;
    bool outEnded_ = false;
    bool errEnded_ = false;
    std::optional<int> exitCode_;
};
