#pragma once
// What patcher-cli asks about its standard output (platform backend).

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
