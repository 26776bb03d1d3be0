// What start-up, output, the requests, the signal handlers and the ending
// of the console share: the state of the run, the two sinks on descriptor
// 1, and the steps each calls in the others. Not for use outside
// src/console.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "console/output_buffer.h"
#include "console/screen.h"
#include "os/os.h"

namespace console_internal {

constexpr int kDefaultWidth = 80;
constexpr int kDefaultRows = 25;
constexpr std::string_view kLineEnd = "\r\n";

enum class Destination { screen, standardOutput };

struct ConsoleState {
    Destination destination = Destination::standardOutput;
    bool inputIsConsole = false;
    int outputColumn = 1;  // redirected output's lines are kDefaultWidth wide
    std::uint16_t lastError = 0;
    bool trapsTakenOver = false;
    bool monitorInstalled = false;
    bool ending = false;
    // Read at signal time.
    std::atomic<bool> outputIsConsole{false};
    // A terminal at either end: only then can the run change one, so only
    // then must its put-back hold the signals back.
    std::atomic<bool> terminalAtAnEnd{true};
    std::atomic<int> replyFd{-1};  // where the terminal's answers arrive
};

extern ConsoleState console;
extern OutputBuffer standardOutput;  // screen and redirected output alike
extern Screen screen;

// ---- output ----

// The report, the prompt and "*Break*": straight to the console, where a
// carriage return and a line feed act as such on the screen. Returns 0 or
// the code of a failed write.
int writeDirect(std::string_view bytes);
// Sends what waits on descriptor 1; returns 0 or the code of a failed write.
int flushOutput();
// Sends what waits; raises the error of a write that failed.
void raiseIfOutputFailed();

// ---- the signal handlers ----

// Before the first byte and before anything changes the terminal: the ways
// out that must put it back (after console.terminalAtAnEnd is known).
void catchSignals();

// ---- the ending ----

// Nothing put back yet; reportAndEnd reports every run-time error and the
// door out puts back what start-up took over.
void resetEnding();
// Whether the put-back has begun: a stop or a continue then changes nothing.
// Async-signal-safe.
bool puttingBack();
// An ending by a signal while the prompt's line is open ends that line
// first, so that the shell's word on it stands on a line of its own.
// Async-signal-safe.
void endPromptLine();
// Reports the error (a break as "*Break*") and ends the run. Never returns.
[[noreturn]] void reportAndEnd(std::uint16_t number, const void* place);
// Ctrl-C taken between statements. Never returns.
[[noreturn]] void breakProgram();
// The Ending, with the prompt after an error or a break. Never returns.
[[noreturn]] void endRun(int status);

}  // namespace console_internal
