#include "app/terminal.h"

#include <semaphore.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <utility>

namespace {

// Only lock-free atomics may be touched from a signal handler.
std::atomic<bool> interrupted{false};
std::atomic<int> interruptExitCode{130};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);
// Posted by the handler (sem_post may be called there), waited for by the watcher.
sem_t interruptWake;

extern "C" void onInterrupt(int) {
    if (interrupted.exchange(true)) _exit(interruptExitCode.load());
    sem_post(&interruptWake);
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

void stopOnInterrupt(std::function<void()> requestStop, int exitCode) {
    interruptExitCode = exitCode;
    sem_init(&interruptWake, 0, 0);
    std::thread([requestStop = std::move(requestStop)] {
        while (sem_wait(&interruptWake) != 0) {
            // interrupted by a signal: wait again
        }
        requestStop();
    }).detach();
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
}
