// Start-up, console output through one fit rule, the run-time error report
// and every way out of the program.
//
// Two byte sinks share descriptor 1: redirected output gets the bytes as
// they are; a terminal gets them through the screen model, as glyphs, so
// that only the program's own sequences steer it. A terminal that takes no
// sequences, one that does not say where its cursor is, and one that is
// not ours (we run in the background) get plain lines.
#include "console/console.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "console/code_page_437.h"
#include "console/keyboard.h"
#include "console/native_screen.h"
#include "console/output_buffer.h"
#include "console/screen.h"
#include "console/terminal_answers.h"
#include "console/vt_screen.h"
#include "runtime/errors.h"
#include "runtime/numbers.h"
#include "runtime/run_time_error.h"

namespace {

constexpr int kDefaultWidth = 80;
constexpr int kDefaultRows = 25;
constexpr int kPromptPauseMs = 100;
constexpr std::size_t kStackReserveBytes = 2 * 1024;
constexpr std::string_view kBreakText = "*Break*";
constexpr std::string_view kPromptText = "Hit any key to return to system";
constexpr std::string_view kLineEnd = "\r\n";
constexpr std::string_view kProgramName = "fastikal: ";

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
    std::atomic<int> replyFd{-1};  // where the terminal's answers arrive
};

ConsoleState console;
OutputBuffer standardOutput;  // screen and redirected output alike
Screen screen;
alignas(VtScreen) unsigned char vtStorage[sizeof(VtScreen)];
alignas(PlainScreen) unsigned char plainStorage[sizeof(PlainScreen)];

// How far the ending has put things back: each step runs once, and a
// handler that finds the ending half done finishes it.
enum PutBackStep : int { answers, scrollingArea, keptKeys, terminalModes, printerDevice, signalHandlers, done };
std::atomic<int> putBackStep{answers};
static_assert(std::atomic<int>::is_always_lock_free);

OperatingSystem& layer() { return operatingSystem(); }

[[noreturn]] void reportAndEnd(std::uint16_t number, const void* place);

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
            layer().restoreTerminals();
            break;
        case printerDevice:
            keyboard::closePrinter();
            break;
        case signalHandlers:
            for (int k = 0; k < kSignalKinds; ++k) layer().restoreSignal(static_cast<SignalKind>(k));
            break;
        default:
            break;
    }
}

// Puts back what start-up took over: each step once, each even when one
// before it failed, safe at signal time. A signal that comes meanwhile waits until
// everything is back.
void putBack() {
    layer().holdSignals();
    for (int step = putBackStep.load(); step < done; step = putBackStep.load()) {
        if (putBackStep.compare_exchange_strong(step, step + 1)) runPutBackStep(step);
    }
    layer().releaseSignals();
}

bool puttingBack() { return putBackStep.load() != answers; }

[[noreturn]] void endQuietly(int status) {
    putBack();
    layer().terminate(status);
}

// Standard output is lost: the one line on standard error that says why,
// if it can be written, and the status of the failed write.
[[noreturn]] void endOnLostOutput(int code) {
    const std::uint16_t error = writeFailureError(layer().kindOfFailure(code));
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
    add(layer().failureReason(code));
    line[n++] = '\n';
    layer().writeAll(kStandardError, reinterpret_cast<const std::uint8_t*>(line), n);
    endQuietly(exitStatusFor(error));
}

// ---- signals ----

void onEndingSignal(const SignalEvent& event) {
    putBack();
    layer().endBySignal(event.kind);
}

// Ctrl-Z: the shell gets its terminal back while we are stopped; once
// continued, the keyboard is ours again, and the next output takes the
// scrolling area back and starts where the cursor then stands.
void onStop(const SignalEvent&) {
    if (puttingBack()) return;
    // The shell reads the terminal while we are stopped: an answer on its
    // way is awaited and dropped first, as on every way out.
    terminal_answers::settle();
    screen.release();
    layer().restoreTerminals();
    layer().suspendProcess();
    if (puttingBack()) return;
    keyboard::retakeAfterStop();
    const int reply = console.replyFd.load();
    if (reply == kStandardOutput && layer().inForeground(reply)) layer().takeKeyboard(reply);
    if (console.outputIsConsole.load()) screen.cursorLost();
}

void onInterrupt(const SignalEvent&) { keyboard::interrupt(); }

void onArithmeticTrap(const SignalEvent& event) {
    if (event.fault == ArithmeticFault::sent) onEndingSignal(event);  // kill -FPE: no arithmetic of ours
    if (!console.trapsTakenOver && event.fault == ArithmeticFault::integerDivide) {
        const std::string_view text = lowLevelFailureText(LowLevelFailure::integerDivideByZero);
        layer().writeAll(kStandardOutput, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        endQuietly(255);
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

// Before the first byte and before anything changes the terminal: the ways
// out that must put it back. Ctrl-C is taken over too, so that one typed
// meanwhile waits for the first statement instead of leaving the terminal
// changed. A run with no terminal at either end has nothing to put back, so
// there a hang-up, a termination or a closed pipe ends it as it ends any
// tool, and no handler is installed for them.
void catchSignals(bool inputIsTerminal) {
    layer().catchSignal(SignalKind::arithmetic, onArithmeticTrap);
    layer().catchSignal(SignalKind::fileSizeLimit, onFileSizeLimit);
    if (inputIsTerminal || console.outputIsConsole.load()) {
        for (SignalKind k : {SignalKind::hangUp, SignalKind::terminate, SignalKind::quit}) {
            layer().catchSignal(k, onEndingSignal);
        }
        layer().catchSignal(SignalKind::stop, onStop);
        // Output into a closed pipe still ends us as it ends any tool, only
        // with the keyboard put back first.
        if (!console.outputIsConsole.load()) layer().catchSignal(SignalKind::brokenPipe, onEndingSignal);
    }
    layer().catchSignal(SignalKind::interrupt, onInterrupt);
}

// ---- the two sinks: they only write ----

void writeBytes(const std::uint8_t* bytes, std::size_t count) {
    if (console.destination == Destination::screen) {
        const bool echo = keyboard::echoing();
        for (std::size_t i = 0; i < count; ++i) {
            screen.put(bytes[i]);
            if (echo) keyboard::printer().put(bytes[i]);
        }
        return;
    }
    if (count == 0) return;
    standardOutput.put(bytes, count);
    // Only a tab moves the column by other than one; most texts hold none.
    const auto* tab = static_cast<const std::uint8_t*>(std::memchr(bytes, '\t', count));
    if (tab == nullptr) {
        console.outputColumn += static_cast<int>(count);
        return;
    }
    int column = console.outputColumn + static_cast<int>(tab - bytes);
    for (const std::uint8_t* p = tab; p < bytes + count; ++p)
        column = *p == '\t' ? (column - 1) / 8 * 8 + 9 : column + 1;
    console.outputColumn = column;
}

void endLine() {
    if (console.destination == Destination::screen) {
        screen.endLine();
        if (keyboard::echoing()) keyboard::printer().put(kLineEnd);
        return;
    }
    standardOutput.put(kLineEnd);
    console.outputColumn = 1;
}

// The report, the prompt and "*Break*": straight to the console, where a
// carriage return and a line feed act as such on the screen. Returns 0 or
// the code of a failed write.
int writeDirect(std::string_view bytes) {
    if (console.destination != Destination::screen) {
        standardOutput.put(bytes);
        return standardOutput.flush();
    }
    for (char ch : bytes) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (b == '\r') {
            screen.carriageReturn();
        } else if (b == '\n') {
            screen.lineFeed();
        } else {
            screen.put(b);
        }
    }
    return screen.flush();
}

void writeDirectOrEnd(std::string_view bytes) {
    if (const int code = writeDirect(bytes); code != 0) endOnLostOutput(code);
}

int flushOutput() { return console.destination == Destination::screen ? screen.flush() : standardOutput.flush(); }

void raiseIfOutputFailed() {
    if (const int code = flushOutput(); code != 0) raiseWriteFailure(code);
}

// ---- the ending ----

void promptForKey() {
    keyboard::take();
    writeDirectOrEnd(kLineEnd);
    writeDirectOrEnd(kPromptText);
    layer().sleepMilliseconds(kPromptPauseMs);
    keyboard::discardWaiting();
    keyboard::waitForKey();
    writeDirectOrEnd(kLineEnd);
}

// The Ending: the prompt after an error or a break on a console, then
// everything put back, then out with the status, or by SIGINT after a break.
[[noreturn]] void endRun(int status) {
    console.ending = true;
    if (const int code = flushOutput(); code != 0) endOnLostOutput(code);
    keyboard::printer().flush();
    const std::uint16_t e = console.lastError;
    // Moved to the background meanwhile (Ctrl-Z, then `bg`), no key can come.
    if (e != 0 && e < errors::kRequiresNewerSystem && console.inputIsConsole &&
        console.destination == Destination::screen && layer().inForeground(kStandardInput)) {
        promptForKey();
    }
    putBack();
    if (e == errors::kBreak) layer().endBySignal(SignalKind::interrupt);
    layer().terminate(status);
}

[[noreturn]] void breakProgram() {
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

// ---- start-up ----

void resetConsole() {
    console.destination = Destination::standardOutput;
    console.inputIsConsole = false;
    console.outputColumn = 1;
    console.lastError = 0;
    console.trapsTakenOver = console.monitorInstalled = console.ending = false;
    console.outputIsConsole.store(false);
    console.replyFd.store(-1);
    putBackStep.store(answers);
    standardOutput.reset(kStandardOutput);
    screen.reset();
    terminal_answers::reset();
    keyboard::reset();
    ServiceEntry::reset();
    installRunTimeErrorReporter(reportAndEnd);
}

// A terminal that takes sequences, by its name; without one we send none.
bool takesSequences() {
    const char* term = layer().environmentValue("TERM");
    return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

// Width and rows from the terminal, and where its cursor stands: only a
// terminal that takes sequences and is ours (we are in its foreground) is
// asked. Returns false when the terminal cannot be set up to answer.
bool setUpScreen(bool inputIsConsole) {
    auto* plain = new (plainStorage) PlainScreen(standardOutput);
    TerminalSize size = layer().terminalSize(kStandardOutput);
    if (size.columns <= 0 || size.rows <= 0) size = {kDefaultWidth, kDefaultRows};
    if (ScreenBackEnd* native = nativeConsoleScreen(layer())) {
        screen.start(*native, *plain, size.columns, size.rows);
        return true;
    }
    int reply = -1;
    if (takesSequences() && layer().inForeground(kStandardOutput)) {
        reply = inputIsConsole ? kStandardInput : layer().canRead(kStandardOutput) ? kStandardOutput : -1;
    }
    if (reply == kStandardInput) {
        if (!keyboard::take()) return false;
    } else if (reply >= 0) {
        layer().holdSignals();
        const int code = layer().takeKeyboard(reply);
        console.replyFd.store(reply);
        layer().releaseSignals();
        if (code != 0) return false;
    }
    auto* vt = new (vtStorage) VtScreen(standardOutput, reply, keyboard::keep);
    screen.start(reply >= 0 ? static_cast<ScreenBackEnd&>(*vt) : *plain, *plain, size.columns, size.rows);
    return true;
}

// On a terminal each byte is a glyph, as on the screen; redirected, the
// bytes go as they are.
void writeNo87Value() {
    const char* value = layer().environmentValue("NO87");
    if (value == nullptr) return;
    while (*value == ' ') ++value;
    if (*value == '\0') return;
    if (console.outputIsConsole.load()) {
        PlainScreen line(standardOutput);
        for (const char* p = value; *p != '\0'; ++p) line.putGlyph(glyphOf(static_cast<std::uint8_t>(*p)));
    } else {
        standardOutput.put(std::string_view(value));
    }
    standardOutput.put(kLineEnd);
    standardOutput.flushOrRaise();
}

}  // namespace

void startUp(OperatingSystem& os) {
    useOperatingSystem(os);
    resetConsole();

    const SystemVersion v = layer().version();
    if (v.major < 2) layer().terminate(255);  // too old to say anything on

    console.outputIsConsole.store(layer().isTerminal(kStandardOutput));
    const bool inputIsTerminal = layer().isTerminal(kStandardInput);
    catchSignals(inputIsTerminal);
    FloatEnvironment::establish();
    writeNo87Value();

    if (v.major == 2 && v.minor < 10) reportAndEnd(errors::kRequiresNewerSystem, nullptr);

    console.trapsTakenOver = true;
    // Input from a terminal that is not ours is no console: nothing waits
    // for a key there.
    const bool inputIsConsole = inputIsTerminal && layer().inForeground(kStandardInput);
    keyboard::useConsole(inputIsConsole);
    if (console.outputIsConsole.load() && !setUpScreen(inputIsConsole)) {
        reportAndEnd(errors::kInitializationError, nullptr);
    }

    if (layer().dataAreaBytes() <= kStackReserveBytes) reportAndEnd(errors::kStartupOutOfMemory, nullptr);

    console.destination = console.outputIsConsole.load() ? Destination::screen : Destination::standardOutput;
    console.inputIsConsole = inputIsConsole;
    setUpStringSpace();
}

FASTIKAL_OUT_OF_LINE void printText(TextSource text) {
    RUNTIME_SERVICE_ENTRY;
    const bool onScreen = console.destination == Destination::screen;
    const int width = onScreen ? screen.width() : kDefaultWidth;
    const int column = onScreen ? screen.column() : console.outputColumn;
    if (column > 1 && text.length() > width - column + 1) endLine();
    writeBytes(text.bytes(), text.length());
    text.consume();
}

FASTIKAL_OUT_OF_LINE void printTextLine(TextSource text) {
    RUNTIME_SERVICE_ENTRY;
    printText(std::move(text));
    endLine();
    raiseIfOutputFailed();
    keyboard::printer().flushOrRaise();
}

FASTIKAL_OUT_OF_LINE void statementHook() {
    RUNTIME_SERVICE_ENTRY;
    if (!console.monitorInstalled) {
        console.monitorInstalled = true;
        keyboard::take();
    }
    const keyboard::Request request = keyboard::takeRequests();
    if (request == keyboard::Request::none) return;
    if (request == keyboard::Request::pause) {
        raiseIfOutputFailed();  // what came before the pause is shown during it
        if (!keyboard::waitWhilePaused()) return;
    }
    breakProgram();
}

FASTIKAL_OUT_OF_LINE void endProgram() {
    RUNTIME_SERVICE_ENTRY;
    raiseIfOutputFailed();
    keyboard::printer().flushOrRaise();
    console.lastError = 0;
    endRun(0);
}
