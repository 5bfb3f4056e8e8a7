#include "app/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

std::size_t terminalWidth() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) return size.ws_col;
    return 0;
}

void useBinaryStandardStreams() {}

void exitWithoutCleanup(int code) { std::_Exit(code); }
