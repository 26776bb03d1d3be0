// The console's signal handlers: a signal that ends the run leaves through
// the one door out, as every other ending does; Ctrl-Z and going on after
// it hand the terminal to the shell and take it back; Ctrl-C and the
// arithmetic traps become the break and run-time errors.
#include <cstdint>
#include <string_view>

#include "console/console_state.h"
#include "console/keyboard.h"
#include "console/terminal_answers.h"
#include "runtime/errors.h"
#include "runtime/run_time_error.h"

namespace console_internal {
namespace {

void onEndingSignal(const SignalEvent& event) {
    endPromptLine();
    leaveProgram(ProcessEnd::bySignal(event.kind));
}

// Going on after any stop (Ctrl-Z, or a SIGSTOP meanwhile the shell put
// its own modes back): the terminal is ours again once the run that took
// it meanwhile lets go (or not at all, past the bound), the keyboard with
// it, and the next output takes the scrolling area back and starts where
// the cursor then stands.
void goOnAfterStop() {
    operatingSystem().reclaimTerminals(kAnswerBoundMs);
    keyboard::resumeReadingAfterStop();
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
        leaveProgram(ProcessEnd::withStatus(kFatalStatus));
    }
    std::uint16_t number = error_numbers::kIllegalFunctionCall;
    switch (event.fault) {
        case ArithmeticFault::integerDivide:
        case ArithmeticFault::floatDivide:
            number = error_numbers::kDivisionByZero;
            break;
        case ArithmeticFault::integerOverflow:
            number = ServiceEntry::inService() ? error_numbers::kIllegalFunctionCall : error_numbers::kOverflow;
            break;
        case ArithmeticFault::floatOverflow:
        case ArithmeticFault::floatInvalid:
            number = error_numbers::kOverflow;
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
void catchSignals() {
    operatingSystem().catchSignal(SignalKind::arithmetic, onArithmeticTrap);
    operatingSystem().catchSignal(SignalKind::fileSizeLimit, onFileSizeLimit);
    if (console.terminalAtAnEnd.load()) {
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

}  // namespace console_internal
