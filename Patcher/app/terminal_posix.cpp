/*
 * Answers terminal questions with POSIX calls and turns Ctrl-C into a flag the run can poll. The
 * handler and stopOnInterrupt share two atomics.
 */
#include "app/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// Only lock-free atomics may be touched from a signal handler.
std::atomic<std::atomic<bool>*> interruptFlag{nullptr};
std::atomic<int> interruptExitCode{130};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<std::atomic<bool>*>::is_always_lock_free);

extern "C" void onInterrupt(int) {
    std::atomic<bool>* stop = interruptFlag.load();
    // exchange returns the old value: the first Ctrl-C finds false and returns, the second finds
    // true and exits.
    if (stop == nullptr || stop->exchange(true)) _exit(interruptExitCode.load());
}

}  // namespace

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

std::size_t terminalWidth() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) return size.ws_col;
    return 0;
}

void useBinaryStandardStreams() {}

void exitWithoutCleanup(int code) { std::_Exit(code); }

void stopOnInterrupt(std::atomic<bool>& stop, int exitCode) {
    // Both values are stored before the handler is installed; a signal finding a null flag would
    // end the process.
    interruptExitCode = exitCode;
    interruptFlag = &stop;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Lets restartable system calls resume after the signal instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}
