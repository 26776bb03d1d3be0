// Every way out of the program: the report, the break, lost output, the
// prompt, and the put-back of what start-up took over, which the one door
// out (leaveProgram) runs on every ending.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/console_state.h"
#include "console/keyboard.h"
#include "console/printer.h"
#include "console/terminal_answers.h"
#include "runtime/errors.h"
#include "runtime/numbers.h"
#include "runtime/run_time_error.h"

namespace console_internal {
namespace {

constexpr int kPromptPauseMs = 100;
constexpr std::string_view kBreakText = "*Break*";
constexpr std::string_view kProgramName = "fastikal: ";

// How far the ending has put things back: each step runs once, and a
// handler that finds the ending half done finishes it.
enum PutBackStep : int { answers, scrollingArea, keptKeys, terminalModes, printerDevice, signalHandlers, done };
std::atomic<int> putBackStep{answers};
static_assert(std::atomic<int>::is_always_lock_free);
// The prompt's line is open: an ending by a signal ends it first, so that
// the shell's word on it stands on a line of its own.
std::atomic<bool> atPrompt{false};

void runPutBackStep(int step) {
    switch (step) {
        case answers:
            terminal_answers::settle();  // an answer on its way is not left for the shell
            break;
        case scrollingArea:
            screen.release();
            break;
        case keptKeys:
            keyboard::giveBackKeys();  // before echo comes on again, so they are not shown twice
            break;
        case terminalModes:
            operatingSystem().restoreTerminals();
            break;
        case printerDevice:
            printer().close();
            break;
        case signalHandlers:
            operatingSystem().restoreSignals();
            break;
        default:
            break;
    }
}

// Puts back what start-up took over: each step once, each even when one
// before it failed, safe at signal time. A signal that comes meanwhile waits until
// everything is back. The door out runs it; nothing else does. With no
// terminal at either end nothing waits: no step has a terminal to put back,
// and the handlers go first, so that a signal from then on ends the run as
// the saved handling does, as it would after a held one was let in.
void putBack() {
    const bool hold = console.terminalAtAnEnd.load();
    if (hold) {
        operatingSystem().holdSignals();
    } else {
        operatingSystem().restoreSignals();
    }
    for (int step = putBackStep.load(); step < done; step = putBackStep.load()) {
        if (putBackStep.compare_exchange_strong(step, step + 1)) runPutBackStep(step);
    }
    if (hold) operatingSystem().releaseSignals();
}

// Standard output is lost: the one line on standard error that says why,
// if it can be written, and the status of the failed write.
[[noreturn]] void endOnLostOutput(int code) {
    const std::uint16_t error = writeFailureError(operatingSystem().kindOfFailure(code));
    // Ctrl-C ended a write that could not go on.
    if (error == error_numbers::kBreak) leaveProgram(ProcessEnd::bySignal(SignalKind::interrupt));
    char line[160];
    std::size_t n = 0;
    auto add = [&](std::string_view s) {
        for (char c : s) {
            if (n < sizeof line - 1) line[n++] = c;
        }
    };
    add(kProgramName);
    add(errorMessage(error));
    add(": ");
    add(operatingSystem().failureReason(code));
    line[n++] = '\n';
    operatingSystem().writeAll(kStandardError, reinterpret_cast<const std::uint8_t*>(line), n);
    leaveProgram(ProcessEnd::withStatus(exitStatusFor(error)));
}

void writeDirectOrEnd(std::string_view bytes) {
    if (const int code = writeDirect(bytes); code != 0) endOnLostOutput(code);
}

// ---- the ending ----

// Going on after a stop, the prompt is shown again on its line, wherever
// the shell left the cursor meanwhile.
void promptForKey() {
    keyboard::startReadingKeys();
    writeDirectOrEnd(kLineEnd);
    atPrompt.store(true);
    writeDirectOrEnd(kPromptText);
    operatingSystem().sleepMilliseconds(kPromptPauseMs);
    keyboard::discardWaiting();
    while (keyboard::waitForKey() == keyboard::Wait::continued) {
        writeDirectOrEnd("\r");
        writeDirectOrEnd(kPromptText);
    }
    atPrompt.store(false);
    writeDirectOrEnd(kLineEnd);
}

}  // namespace

bool puttingBack() { return putBackStep.load() != answers; }

void endPromptLine() {
    if (atPrompt.exchange(false)) {
        static const std::uint8_t kEnd[] = {'\r', '\n'};
        operatingSystem().writeAll(kStandardOutput, kEnd, sizeof kEnd);
    }
}

// The Ending: the prompt after an error or a break on a console, then
// everything put back, then out with the status, or by SIGINT after a break.
void endRun(int status) {
    console.ending = true;
    if (const int code = flushOutput(); code != 0) endOnLostOutput(code);
    printer().flush();
    const std::uint16_t e = console.lastError;
    // The key is awaited on the terminal that shows the prompt, and only
    // while it is ours: moved to the background meanwhile (Ctrl-Z, then
    // `bg`), no key can come.
    if (e != 0 && e < error_numbers::kRequiresNewerSystem && console.inputIsConsole &&
        console.destination == Destination::screen && operatingSystem().sameTerminal() &&
        operatingSystem().inForeground(kStandardInput)) {
        promptForKey();
    }
    leaveProgram(e == error_numbers::kBreak ? ProcessEnd::bySignal(SignalKind::interrupt)
                                            : ProcessEnd::withStatus(status));
}

void breakProgram() {
    keyboard::discardWaiting();
    console.lastError = error_numbers::kBreak;
    console.ending = true;
    writeDirectOrEnd(kBreakText);
    endRun(0);
}

void reportAndEnd(std::uint16_t number, const void* place) {
    if (number == error_numbers::kBreak) breakProgram();
    // Whatever fails on the way out only ends the program.
    if (console.ending) leaveProgram(ProcessEnd::withStatus(exitStatusFor(number)));
    console.ending = true;
    console.lastError = number;
    releaseTemporaries();
    FloatEnvironment::establish();
    char report[kReportBytes];
    const std::size_t n = formatReport(number, offsetInImage(place), report);
    writeDirectOrEnd(std::string_view(report, n));
    endRun(exitStatusFor(number));
}

void resetEnding() {
    putBackStep.store(answers);
    atPrompt.store(false);
    installRunTimeErrorReporter(reportAndEnd);
    installPutBack(putBack);
}

}  // namespace console_internal

using namespace console_internal;

FASTIKAL_OUT_OF_LINE void endProgram() {
    RUNTIME_SERVICE_ENTRY;
    raiseIfOutputFailed();
    printer().flushOrRaise();
    console.lastError = 0;
    endRun(0);
}
