// Every way out of the program: the report, the break, lost output, the
// prompt, the put-back of what start-up took over, and the signal handlers
// that reach the put-back from anywhere.
#include <atomic>
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/console_state.h"
#include "console/keyboard.h"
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
            keyboard::closePrinter();
            break;
        case signalHandlers:
            for (int k = 0; k < kSignalKinds; ++k) operatingSystem().restoreSignal(static_cast<SignalKind>(k));
            break;
        default:
            break;
    }
}

// Puts back what start-up took over: each step once, each even when one
// before it failed, safe at signal time. A signal that comes meanwhile waits until
// everything is back.
void putBack() {
    operatingSystem().holdSignals();
    for (int step = putBackStep.load(); step < done; step = putBackStep.load()) {
        if (putBackStep.compare_exchange_strong(step, step + 1)) runPutBackStep(step);
    }
    operatingSystem().releaseSignals();
}

bool puttingBack() { return putBackStep.load() != answers; }

[[noreturn]] void endQuietly(int status) {
    putBack();
    operatingSystem().terminate(status);
}

// Standard output is lost: the one line on standard error that says why,
// if it can be written, and the status of the failed write.
[[noreturn]] void endOnLostOutput(int code) {
    const std::uint16_t error = writeFailureError(operatingSystem().kindOfFailure(code));
    if (error == errors::kBreak) {  // Ctrl-C ended a write that could not go on
        putBack();
        operatingSystem().endBySignal(SignalKind::interrupt);
    }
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
    endQuietly(exitStatusFor(error));
}

void writeDirectOrEnd(std::string_view bytes) {
    if (const int code = writeDirect(bytes); code != 0) endOnLostOutput(code);
}

// ---- the ending ----

// Going on after a stop, the prompt is shown again on its line, wherever
// the shell left the cursor meanwhile.
void promptForKey() {
    keyboard::take();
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

// The Ending: the prompt after an error or a break on a console, then
// everything put back, then out with the status, or by SIGINT after a break.
void endRun(int status) {
    console.ending = true;
    if (const int code = flushOutput(); code != 0) endOnLostOutput(code);
    keyboard::printer().flush();
    const std::uint16_t e = console.lastError;
    // The key is awaited on the terminal that shows the prompt, and only
    // while it is ours: moved to the background meanwhile (Ctrl-Z, then
    // `bg`), no key can come.
    if (e != 0 && e < errors::kRequiresNewerSystem && console.inputIsConsole &&
        console.destination == Destination::screen && operatingSystem().sameTerminal() &&
        operatingSystem().inForeground(kStandardInput)) {
        promptForKey();
    }
    putBack();
    if (e == errors::kBreak) operatingSystem().endBySignal(SignalKind::interrupt);
    operatingSystem().terminate(status);
}

void breakProgram() {
    keyboard::discardWaiting();
    console.lastError = errors::kBreak;
    console.ending = true;
    writeDirectOrEnd(kBreakText);
    endRun(0);
}

void reportAndEnd(std::uint16_t number, const void* place) {
    if (number == errors::kBreak) breakProgram();
    // Whatever fails on the way out only ends the program.
    if (console.ending) endQuietly(exitStatusFor(number));
    console.ending = true;
    console.lastError = number;
    releaseTemporaries();
    FloatEnvironment::establish();
    char report[kReportBytes];
    const std::size_t n = formatReport(number, offsetInImage(place), report);
    writeDirectOrEnd(std::string_view(report, n));
    endRun(exitStatusFor(number));
}

namespace {

// ---- signals ----

void onEndingSignal(const SignalEvent& event) {
    if (atPrompt.exchange(false)) {
        static const std::uint8_t kEnd[] = {'\r', '\n'};
        operatingSystem().writeAll(kStandardOutput, kEnd, sizeof kEnd);
    }
    putBack();
    operatingSystem().endBySignal(event.kind);
}

// Going on after any stop (Ctrl-Z, or a SIGSTOP meanwhile the shell put
// its own modes back): the terminal is ours again once the run that took
// it meanwhile lets go (or not at all, past the bound), the keyboard with
// it, and the next output takes the scrolling area back and starts where
// the cursor then stands.
void goOnAfterStop() {
    operatingSystem().reclaimTerminals(kAnswerBoundMs);
    keyboard::retakeAfterStop();
    const int reply = console.replyFd.load();
    if (reply == kStandardOutput && operatingSystem().inForeground(reply)) operatingSystem().takeKeyboard(reply);
    if (console.outputIsConsole.load()) {
        screen.release();
        screen.cursorLost();
    }
    keyboard::continued();
}

// Ctrl-Z: the shell, and any other run, gets the terminal back while we
// are stopped. Where no stop can happen (nobody could continue us), the
// key is no request: the run keeps the terminal and goes on.
void onStop(const SignalEvent&) {
    if (puttingBack() || !operatingSystem().canBeStopped()) return;
    // The shell reads the terminal while we are stopped: an answer on its
    // way is awaited and dropped first, as on every way out.
    terminal_answers::settle();
    screen.release();
    operatingSystem().restoreTerminals();
    operatingSystem().releaseTerminals();
    if (!operatingSystem().suspendProcess()) goOnAfterStop();  // the system dropped the stop
}

void onContinue(const SignalEvent&) {
    if (puttingBack()) return;
    goOnAfterStop();
}

void onInterrupt(const SignalEvent&) { keyboard::interrupt(); }

void onArithmeticTrap(const SignalEvent& event) {
    if (event.fault == ArithmeticFault::sent) onEndingSignal(event);  // kill -FPE: no arithmetic of ours
    if (!console.trapsTakenOver && event.fault == ArithmeticFault::integerDivide) {
        const std::string_view text = lowLevelFailureText(LowLevelFailure::integerDivideByZero);
        operatingSystem().writeAll(kStandardOutput, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        endQuietly(kFatalStatus);
    }
    std::uint16_t number = errors::kIllegalFunctionCall;
    switch (event.fault) {
        case ArithmeticFault::integerDivide:
        case ArithmeticFault::floatDivide:
            number = errors::kDivisionByZero;
            break;
        case ArithmeticFault::integerOverflow:
            number = ServiceEntry::inService() ? errors::kIllegalFunctionCall : errors::kOverflow;
            break;
        case ArithmeticFault::floatOverflow:
        case ArithmeticFault::floatInvalid:
            number = errors::kOverflow;
            break;
        case ArithmeticFault::other:
        case ArithmeticFault::sent:
            break;
    }
    reportAndEnd(number, event.address);
}

// Does nothing: it is there so that a write beyond the file size limit
// fails with EFBIG, which reports "Disk full", instead of ending us.
void onFileSizeLimit(const SignalEvent&) {}

}  // namespace

// Before the first byte and before anything changes the terminal: the ways
// out that must put it back. Ctrl-C is taken over too, so that one typed
// meanwhile waits for the first statement instead of leaving the terminal
// changed. A run with no terminal at either end has nothing to put back, so
// there a hang-up, a termination or a closed pipe ends it as it ends any
// tool, and no handler is installed for them.
void catchSignals(bool inputIsTerminal) {
    operatingSystem().catchSignal(SignalKind::arithmetic, onArithmeticTrap);
    operatingSystem().catchSignal(SignalKind::fileSizeLimit, onFileSizeLimit);
    if (inputIsTerminal || console.outputIsConsole.load()) {
        for (SignalKind k : {SignalKind::hangUp, SignalKind::terminate, SignalKind::quit}) {
            operatingSystem().catchSignal(k, onEndingSignal);
        }
        operatingSystem().catchSignal(SignalKind::otherEnding, onEndingSignal);
        operatingSystem().catchSignal(SignalKind::stop, onStop);
        operatingSystem().catchSignal(SignalKind::continued, onContinue);
        // Output into a closed pipe still ends us as it ends any tool, only
        // with the terminal put back first; on a terminal a SIGPIPE can
        // only be sent, and it ends us the same way.
        operatingSystem().catchSignal(SignalKind::brokenPipe, onEndingSignal);
    }
    operatingSystem().catchSignal(SignalKind::interrupt, onInterrupt);
}

void resetEnding() {
    putBackStep.store(answers);
    atPrompt.store(false);
    installRunTimeErrorReporter(reportAndEnd);
}

}  // namespace console_internal

using namespace console_internal;

FASTIKAL_OUT_OF_LINE void endProgram() {
    RUNTIME_SERVICE_ENTRY;
    raiseIfOutputFailed();
    keyboard::printer().flushOrRaise();
    console.lastError = 0;
    endRun(0);
}
