// Start-up, console output, keyboard requests between statements, and the
// ways the program ends.
#pragma once

#include <atomic>

#include "os/os.h"
#include "runtime/text.h"

// Takes over what the run needs (the floating-point environment, signal
// handlers, the screen, the string space) through `os`. On a start-up
// failure it reports and ends the program. Every piece of console state
// starts afresh, so runs can follow one another in one process.
void startUp(OperatingSystem& os);

// Writes the text and stays on the line; a text that does not fit on the
// rest of a line that already holds something starts a new line first.
void printText(TextSource text);
// As printText, then ends the line.
void printTextLine(TextSource text);

namespace console_internal {
// Whether a statement may find a request: there is a keyboard to read, or
// a Ctrl-C came. Set at start-up and at signal time.
extern std::atomic<bool> requestsMayWait;
}  // namespace console_internal

// What statementHook does when a request may wait.
void actOnRequests();

// Runs before every statement: acts on Ctrl-C (break), Ctrl-S (pause) and
// Ctrl-P (printer echo) typed since the last statement. Inline, since a
// run with no keyboard to read has nothing to do here but one test.
inline void statementHook() {
    if (console_internal::requestsMayWait.load(std::memory_order_relaxed)) actOnRequests();
}

// Ends the program normally, with status 0. Never returns.
[[noreturn]] void endProgram();
