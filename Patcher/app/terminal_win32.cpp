#include "app/terminal.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <utility>

namespace {

std::atomic<bool> interrupted{false};
std::atomic<int> interruptExitCode{130};
// Released by the handler, waited for by the watcher.
HANDLE interruptWake = nullptr;

// Runs on a thread the console starts for the event.
BOOL WINAPI onConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    if (interrupted.exchange(true)) {
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(interruptExitCode.load()));
    }
    ReleaseSemaphore(interruptWake, 1, nullptr);
    return TRUE;
}

HANDLE consoleOutput() {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (output == nullptr || output == INVALID_HANDLE_VALUE || !GetConsoleMode(output, &mode)) return nullptr;
    return output;
}

}  // namespace

bool standardOutputIsTerminal() { return consoleOutput() != nullptr; }

std::size_t terminalWidth() {
    HANDLE output = consoleOutput();
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (output == nullptr || !GetConsoleScreenBufferInfo(output, &info)) return 0;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

// The headless host speaks a line protocol on its streams; text mode would turn
// every line feed into carriage return and line feed.
void useBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

// TerminateProcess rather than ExitProcess: ExitProcess would stop the other
// threads where they stand and then run the libraries' detach code, which can
// wait for a lock such a thread held (WinHTTP's, under Wine) and never return.
void exitWithoutCleanup(int code) {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    std::_Exit(code);
}

void stopOnInterrupt(std::function<void()> requestStop, int exitCode) {
    interruptExitCode = exitCode;
    interruptWake = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    std::thread([requestStop = std::move(requestStop)] {
        if (WaitForSingleObject(interruptWake, INFINITE) == WAIT_OBJECT_0) requestStop();
    }).detach();
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}
