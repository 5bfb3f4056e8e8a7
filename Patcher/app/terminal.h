#pragma once
// What patcher-cli asks about its standard output (platform backend).

#include <functional>
#include <cstddef>

// True when standard output is an interactive terminal (a console).
bool standardOutputIsTerminal();
// Columns of that terminal; 0 when unknown or not a terminal.
std::size_t terminalWidth();
// Standard streams carry bytes as written: no line-end translation.
void useBinaryStandardStreams();

// Ends the process at once with `code`, without static destructors and without
// waiting for other threads. Flush the streams first.
[[noreturn]] void exitWithoutCleanup(int code);

// From now on the first Ctrl-C (SIGINT; on Windows the console's Ctrl-C or
// Ctrl-Break) has `requestStop` called on a watcher thread, for the run to
// end cleanly (the handler itself only raises a flag and wakes the watcher);
// the next one ends the process at once with `exitCode`. Call once.
void stopOnInterrupt(std::function<void()> requestStop, int exitCode);
