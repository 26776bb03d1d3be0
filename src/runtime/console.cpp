// Start-up, console output through one fit rule, keyboard requests between
// statements, the run-time error report and every way out of the program.
//
// Two byte sinks share descriptor 1: redirected output gets the bytes as
// they are; the screen is a terminal driven with VT sequences, on which the
// rows above the last form the scrolling area (the terminal's scroll
// region), so the last row keeps what it held. A byte is one character
// cell there: it is shown as its code page 437 glyph, which keeps the
// cursor that we count in step with the terminal's.
#include "runtime/console.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "runtime/errors.h"
#include "runtime/numbers.h"
#include "runtime/run_time_error.h"

namespace {

constexpr int kDefaultWidth = 80;
constexpr int kDefaultRows = 25;
constexpr int kCursorReplyWaitMs = 100;
constexpr int kPromptPauseMs = 100;
// Keys are looked for at a statement at most this often: often enough for
// Ctrl-S and Ctrl-P to act at once, rarely enough that a run costs no more
// than its output.
constexpr int kKeyPollIntervalMs = 10;
constexpr std::size_t kStackReserveBytes = 2 * 1024;
constexpr std::uint8_t kCtrlP = 0x10;
constexpr std::uint8_t kCtrlS = 0x13;
constexpr std::uint8_t kEscape = 0x1B;
constexpr const char* kDefaultPrinter = "/dev/lp0";
constexpr std::string_view kBreakText = "*Break*";
constexpr std::string_view kPromptText = "Hit any key to return to system";
constexpr std::string_view kLineEnd = "\r\n";

// Code page 437: what the display showed for each byte.
// clang-format off
constexpr char16_t kGlyphs[256] = {
    u' ',      u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',  // 0x00
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',  // 0x10
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC',
    u' ',      u'!',      u'"',      u'#',      u'$',      u'%',      u'&',      u'\'',      // 0x20
    u'(',      u')',      u'*',      u'+',      u',',      u'-',      u'.',      u'/',
    u'0',      u'1',      u'2',      u'3',      u'4',      u'5',      u'6',      u'7',       // 0x30
    u'8',      u'9',      u':',      u';',      u'<',      u'=',      u'>',      u'?',
    u'@',      u'A',      u'B',      u'C',      u'D',      u'E',      u'F',      u'G',       // 0x40
    u'H',      u'I',      u'J',      u'K',      u'L',      u'M',      u'N',      u'O',
    u'P',      u'Q',      u'R',      u'S',      u'T',      u'U',      u'V',      u'W',       // 0x50
    u'X',      u'Y',      u'Z',      u'[',      u'\\',     u']',      u'^',      u'_',
    u'`',      u'a',      u'b',      u'c',      u'd',      u'e',      u'f',      u'g',       // 0x60
    u'h',      u'i',      u'j',      u'k',      u'l',      u'm',      u'n',      u'o',
    u'p',      u'q',      u'r',      u's',      u't',      u'u',      u'v',      u'w',       // 0x70
    u'x',      u'y',      u'z',      u'{',      u'|',      u'}',      u'~',      u'\u2302',
    u'\u00C7', u'\u00FC', u'\u00E9', u'\u00E2', u'\u00E4', u'\u00E0', u'\u00E5', u'\u00E7',  // 0x80
    u'\u00EA', u'\u00EB', u'\u00E8', u'\u00EF', u'\u00EE', u'\u00EC', u'\u00C4', u'\u00C5',
    u'\u00C9', u'\u00E6', u'\u00C6', u'\u00F4', u'\u00F6', u'\u00F2', u'\u00FB', u'\u00F9',  // 0x90
    u'\u00FF', u'\u00D6', u'\u00DC', u'\u00A2', u'\u00A3', u'\u00A5', u'\u20A7', u'\u0192',
    u'\u00E1', u'\u00ED', u'\u00F3', u'\u00FA', u'\u00F1', u'\u00D1', u'\u00AA', u'\u00BA',  // 0xA0
    u'\u00BF', u'\u2310', u'\u00AC', u'\u00BD', u'\u00BC', u'\u00A1', u'\u00AB', u'\u00BB',
    u'\u2591', u'\u2592', u'\u2593', u'\u2502', u'\u2524', u'\u2561', u'\u2562', u'\u2556',  // 0xB0
    u'\u2555', u'\u2563', u'\u2551', u'\u2557', u'\u255D', u'\u255C', u'\u255B', u'\u2510',
    u'\u2514', u'\u2534', u'\u252C', u'\u251C', u'\u2500', u'\u253C', u'\u255E', u'\u255F',  // 0xC0
    u'\u255A', u'\u2554', u'\u2569', u'\u2566', u'\u2560', u'\u2550', u'\u256C', u'\u2567',
    u'\u2568', u'\u2564', u'\u2565', u'\u2559', u'\u2558', u'\u2552', u'\u2553', u'\u256B',  // 0xD0
    u'\u256A', u'\u2518', u'\u250C', u'\u2588', u'\u2584', u'\u258C', u'\u2590', u'\u2580',
    u'\u03B1', u'\u00DF', u'\u0393', u'\u03C0', u'\u03A3', u'\u03C3', u'\u00B5', u'\u03C4',  // 0xE0
    u'\u03A6', u'\u0398', u'\u03A9', u'\u03B4', u'\u221E', u'\u03C6', u'\u03B5', u'\u2229',
    u'\u2261', u'\u00B1', u'\u2265', u'\u2264', u'\u2320', u'\u2321', u'\u00F7', u'\u2248',  // 0xF0
    u'\u00B0', u'\u2219', u'\u00B7', u'\u221A', u'\u207F', u'\u00B2', u'\u25A0', u'\u00A0',
};
// clang-format on

enum class Destination { screen, standardOutput };

struct Cursor {
    int row;
    int column;  // width + 1 after a character in the last column
};

struct ConsoleState {
    Destination destination = Destination::standardOutput;
    bool inputIsConsole = false;
    bool outputIsConsole = false;
    int width = kDefaultWidth;
    int rows = kDefaultRows;
    Cursor screenCursor{1, 1};
    int outputColumn = 1;
    bool printerEcho = false;
    bool breakPending = false;
    bool paused = false;
    std::uint16_t lastError = 0;

    // What start-up took over, and what is still owed to the screen.
    bool trapsTakenOver = false;
    bool endingSignalsCaught = false;
    bool keyboardTaken = false;   // descriptor 0 reads single keys
    bool keyboardGone = false;    // its input ended
    long long keysLookedAt = -1;  // when statementHook last read keys
    int replyFd = -1;             // where the terminal's answers arrive
    bool monitorInstalled = false;
    bool scrollBeforeFirstOutput = false;
    bool screenTaken = false;  // the scroll region is set
    int printerFd = -1;
    bool ending = false;

    // Keys typed ahead that were no request (or came before the cursor
    // answer): they go back to the terminal at the end, for the shell.
    std::uint8_t keptKeys[64] = {};
    int keptKeyCount = 0;
    int keptKeysFd = -1;
};

ConsoleState console;

// Set at signal time, taken by statementHook.
std::atomic<bool> interruptPending{false};
static_assert(std::atomic<bool>::is_always_lock_free);
volatile std::sig_atomic_t puttingBack = 0;
std::atomic<bool> cursorLost{false};  // the shell had the screen while we were stopped

OperatingSystem& layer() { return operatingSystem(); }

void keepKeys(int fd, const std::uint8_t* keys, int count) {
    for (int i = 0; i < count && console.keptKeyCount < static_cast<int>(sizeof console.keptKeys); ++i) {
        console.keptKeys[console.keptKeyCount++] = keys[i];
    }
    console.keptKeysFd = fd;
}

// Bytes on their way to one descriptor. A failed write is kept until the
// next flush, which reports it; bytes after it are dropped.
class Output {
public:
    void reset(int fd) {
        fd_ = fd;
        count_ = 0;
        failure_ = 0;
    }
    void put(std::uint8_t b) {
        if (count_ == sizeof bytes_) drain();
        bytes_[count_++] = b;
    }
    void put(const std::uint8_t* bytes, std::size_t count) {
        while (count > 0) {
            if (count_ == sizeof bytes_) drain();
            const std::size_t n = std::min(count, sizeof bytes_ - count_);
            std::memcpy(bytes_ + count_, bytes, n);
            count_ += n;
            bytes += n;
            count -= n;
        }
    }
    void put(std::string_view s) { put(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()); }
    void putNumber(int n) {
        char digits[12];
        int k = 0;
        do {
            digits[k++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n > 0 && k < 12);
        while (k > 0) put(static_cast<std::uint8_t>(digits[--k]));
    }
    // Writes what is waiting; a failure waits for the next flush.
    void push() { drain(); }
    // Returns 0, or the errno of the first write that failed since the last flush.
    int flush() {
        drain();
        const int f = failure_;
        failure_ = 0;
        return f;
    }

private:
    void drain() {
        if (failure_ == 0 && count_ > 0) failure_ = layer().writeAll(fd_, bytes_, count_);
        count_ = 0;
    }
    int fd_ = kStandardOutput;
    std::uint8_t bytes_[1024];
    std::size_t count_ = 0;
    int failure_ = 0;
};

Output standardOutput;  // screen and redirected output alike
Output printer;

[[noreturn]] void reportAndEnd(std::uint16_t number, const void* place);
[[noreturn]] void endQuietly(int status);
void putBack();

void raiseIfFailed(Output& out) {
    if (const int err = out.flush(); err != 0) raiseRunTimeError(writeFailureError(err));
}

// ---- signals ----

void onEndingSignal(const SignalEvent& event) {
    putBack();
    layer().endBySignal(event.kind);
}

// Gives the whole screen back to scrolling, keeping the cursor where it is.
void freeScreen() {
    if (!console.screenTaken) return;
    static const std::uint8_t kFreeScreen[] = {kEscape, '7', kEscape, '[', 'r', kEscape, '8'};
    layer().writeAll(kStandardOutput, kFreeScreen, sizeof kFreeScreen);
    console.screenTaken = false;
}

// Ctrl-Z: the shell gets its terminal back while we are stopped; once
// continued, the keyboard is ours again, and the next output takes the
// scroll region back and starts where the cursor then stands.
void onStop(const SignalEvent&) {
    freeScreen();
    layer().restoreTerminals();
    layer().suspendProcess();
    if (console.keyboardTaken) layer().takeKeyboard(kStandardInput);
    if (console.replyFd == kStandardOutput) layer().takeKeyboard(kStandardOutput);
    if (console.outputIsConsole) cursorLost.store(true);
}

// The keyboard monitor's half at signal time: Ctrl-C is the break request.
void onInterrupt(const SignalEvent&) { interruptPending.store(true); }

// Before anything changes the terminal: the ways out that must put it back.
// Ctrl-C is taken over early too, so that one typed meanwhile waits for the
// first statement instead of leaving the terminal changed.
void catchEndingSignals() {
    if (console.endingSignalsCaught) return;
    console.endingSignalsCaught = true;
    for (SignalKind k : {SignalKind::hangUp, SignalKind::terminate, SignalKind::quit}) {
        layer().catchSignal(k, onEndingSignal);
    }
    layer().catchSignal(SignalKind::stop, onStop);
    // Output into a closed pipe still ends us as it ends any tool, only
    // with the keyboard put back first.
    if (!console.outputIsConsole) layer().catchSignal(SignalKind::brokenPipe, onEndingSignal);
    layer().catchSignal(SignalKind::interrupt, onInterrupt);
}

void onArithmeticTrap(const SignalEvent& event) {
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
            break;
    }
    reportAndEnd(number, event.address);
}

// Does nothing: it is there so that a write beyond the file size limit
// fails with EFBIG, which reports "Disk full", instead of ending us.
void onFileSizeLimit(const SignalEvent&) {}

// ---- the screen ----

int areaBottom() { return console.rows >= 2 ? console.rows - 1 : 1; }

void putCursorPosition(int row, int column) {
    standardOutput.put(kEscape);
    standardOutput.put('[');
    standardOutput.putNumber(row);
    standardOutput.put(';');
    standardOutput.putNumber(column);
    standardOutput.put('H');
}

// Reads the terminal's answer to a cursor-position request: ESC [ row ; column R.
bool queryCursor(int replyFd, Cursor& at) {
    static const std::uint8_t kAsk[] = {kEscape, '[', '6', 'n'};
    if (layer().writeAll(kStandardOutput, kAsk, sizeof kAsk) != 0) return false;
    const long long deadline = layer().milliseconds() + kCursorReplyWaitMs;
    int state = 0;
    int row = 0;
    int column = 0;
    // What may be the start of the answer; anything else was typed ahead.
    std::uint8_t candidate[16];
    int candidateLength = 0;
    for (;;) {
        const long long left = deadline - layer().milliseconds();
        if (left < 0 || candidateLength == static_cast<int>(sizeof candidate)) {
            keepKeys(replyFd, candidate, candidateLength);
            return false;
        }
        std::uint8_t b = 0;
        const KeyRead r = layer().readKey(replyFd, static_cast<int>(left), b);
        if (r == KeyRead::endOfInput) {
            keepKeys(replyFd, candidate, candidateLength);
            return false;
        }
        if (r == KeyRead::none) continue;
        candidate[candidateLength++] = b;
        const bool digit = b >= '0' && b <= '9';
        if (state == 2 && digit) {
            row = row * 10 + (b - '0');
        } else if (state == 3 && digit) {
            column = column * 10 + (b - '0');
        } else if (state == 2 && b == ';') {
            state = 3;
        } else if (state == 3 && b == 'R') {
            at = {row, column};
            return true;
        } else if (state == 1 && b == '[') {
            state = 2;
            row = column = 0;
        } else {
            // Not the answer: typed ahead. An escape may start the answer.
            state = b == kEscape ? 1 : 0;
            const int kept = state == 1 ? candidateLength - 1 : candidateLength;
            keepKeys(replyFd, candidate, kept);
            candidateLength -= kept;
            if (candidateLength > 0) candidate[0] = b;
        }
        if (row > 9999 || column > 9999) {
            keepKeys(replyFd, candidate, candidateLength);
            candidateLength = 0;
            state = 0;
        }
    }
}

// Where output starts: at the terminal's cursor, or on the row above the
// last if it stands there (or does not say), in which case the area first
// scrolls up by one row.
void placeCursor() {
    Cursor at{console.rows, 1};
    if (console.replyFd >= 0) queryCursor(console.replyFd, at);
    if (at.row < 1 || at.row > console.rows) at.row = console.rows;
    if (at.column < 1 || at.column > console.width) at.column = 1;
    console.scrollBeforeFirstOutput = at.row == console.rows && console.rows >= 2;
    if (console.scrollBeforeFirstOutput) at.row = console.rows - 1;
    console.screenCursor = at;
}

void screenLineFeed(bool toColumnOne);

// At the first output (and the first after a stop): the scroll region, and
// the cursor put back where the region's set-up moved it from.
void takeScreen() {
    if (console.screenTaken) return;
    console.screenTaken = true;
    catchEndingSignals();
    if (cursorLost.exchange(false)) {
        // The bytes already laid out go first; then the terminal says where
        // they left its cursor.
        standardOutput.push();
        placeCursor();
    }
    if (console.rows >= 3) {  // a region needs two rows; a one-row area scrolls by hand
        standardOutput.put(kEscape);
        standardOutput.put("[1;");
        standardOutput.putNumber(console.rows - 1);
        standardOutput.put('r');
    }
    putCursorPosition(console.screenCursor.row, console.screenCursor.column);
    if (console.scrollBeforeFirstOutput) {
        console.scrollBeforeFirstOutput = false;
        screenLineFeed(false);
    }
}

// One row down; at the area's bottom the area scrolls up instead (a blank
// row comes in) and the cursor stays on that row.
void screenLineFeed(bool toColumnOne) {
    Cursor& c = console.screenCursor;
    if (toColumnOne) {
        c.column = 1;
        standardOutput.put('\r');
    }
    if (c.row < areaBottom()) {
        ++c.row;
    } else if (console.rows == 2) {
        standardOutput.put(kEscape);
        standardOutput.put("[2K");  // the area is one row: scrolling it blanks it
        return;
    }
    standardOutput.put(kEscape);
    standardOutput.put('D');  // index: down, or the region scrolls at its bottom
}

// Down one row to column 1.
void screenNextRow() {
    takeScreen();
    screenLineFeed(true);
}

void screenCharacter(std::uint8_t b) {
    takeScreen();
    if (console.screenCursor.column > console.width) screenNextRow();
    const char16_t g = kGlyphs[b];
    if (g < 0x80) {
        standardOutput.put(static_cast<std::uint8_t>(g));
    } else if (g < 0x800) {
        standardOutput.put(static_cast<std::uint8_t>(0xC0 | (g >> 6)));
        standardOutput.put(static_cast<std::uint8_t>(0x80 | (g & 0x3F)));
    } else {
        standardOutput.put(static_cast<std::uint8_t>(0xE0 | (g >> 12)));
        standardOutput.put(static_cast<std::uint8_t>(0x80 | ((g >> 6) & 0x3F)));
        standardOutput.put(static_cast<std::uint8_t>(0x80 | (g & 0x3F)));
    }
    ++console.screenCursor.column;
}

// ---- the two sinks: they only write ----

void writeBytes(const std::uint8_t* bytes, std::size_t count) {
    if (console.destination == Destination::screen) {
        for (std::size_t i = 0; i < count; ++i) {
            screenCharacter(bytes[i]);
            if (console.printerEcho) printer.put(bytes[i]);
        }
        return;
    }
    standardOutput.put(bytes, count);
    int column = console.outputColumn;
    for (std::size_t i = 0; i < count; ++i) column = bytes[i] == '\t' ? (column - 1) / 8 * 8 + 9 : column + 1;
    console.outputColumn = column;
}

void endLine() {
    if (console.destination == Destination::screen) {
        screenNextRow();
        if (console.printerEcho) printer.put(kLineEnd);
        return;
    }
    standardOutput.put(kLineEnd);
    console.outputColumn = 1;
}

// The report, the prompt and "*Break*": straight to the console, where a
// carriage return and a line feed act as such on the screen. Returns 0 or
// the errno of a failed write.
int writeDirect(std::string_view bytes) {
    if (console.destination != Destination::screen) {
        standardOutput.put(bytes);
        return standardOutput.flush();
    }
    for (char ch : bytes) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (b == '\r') {
            takeScreen();
            console.screenCursor.column = 1;
            standardOutput.put('\r');
        } else if (b == '\n') {
            takeScreen();
            screenLineFeed(false);
        } else {
            screenCharacter(b);
        }
    }
    return standardOutput.flush();
}

void writeDirectOrEnd(std::string_view bytes) {
    if (const int err = writeDirect(bytes); err != 0) endQuietly(exitStatusFor(writeFailureError(err)));
}

// ---- keyboard requests ----

void togglePrinterEcho() {
    if (!console.printerEcho && console.printerFd < 0) {
        const char* path = layer().environmentValue("FASTIKAL_PRINTER");
        const int fd = layer().openForAppend(path != nullptr && *path != '\0' ? path : kDefaultPrinter);
        if (fd < 0) raiseRunTimeError(errors::kDeviceIoError);
        console.printerFd = fd;
        printer.reset(fd);
    }
    console.printerEcho = !console.printerEcho;
}

void takeKey(std::uint8_t key) {
    if (key == kCtrlS) {
        console.paused = !console.paused;
    } else if (key == kCtrlP) {
        togglePrinterEcho();
    } else if (console.paused) {
        console.paused = false;  // any other key ends the pause
    } else {
        keepKeys(kStandardInput, &key, 1);  // not ours: it goes on to the shell
    }
}

void takeInterrupt() {
    if (!interruptPending.exchange(false)) return;
    if (console.paused) {
        console.paused = false;  // while paused, a break only ends the pause
    } else {
        console.breakPending = true;
    }
}

void takeRequests() {
    takeInterrupt();
    if (!console.keyboardTaken || console.keyboardGone) return;
    const long long now = layer().milliseconds();
    if (console.keysLookedAt >= 0 && now - console.keysLookedAt < kKeyPollIntervalMs) return;
    console.keysLookedAt = now;
    std::uint8_t key = 0;
    for (;;) {
        const KeyRead r = layer().readKey(kStandardInput, 0, key);
        if (r == KeyRead::none) break;
        if (r == KeyRead::endOfInput) {
            console.keyboardGone = true;
            break;
        }
        takeKey(key);
    }
}

void waitWhilePaused() {
    raiseIfFailed(standardOutput);
    raiseIfFailed(printer);
    while (console.paused && !console.breakPending) {
        std::uint8_t key = 0;
        const KeyRead r = console.keyboardGone ? KeyRead::endOfInput : layer().readKey(kStandardInput, -1, key);
        if (r == KeyRead::key) {
            takeKey(key);
        } else if (r == KeyRead::endOfInput) {
            console.keyboardGone = true;
            console.paused = false;  // no key can end it any more
        }
        takeInterrupt();
    }
}

void takeKeyboard() {
    if (console.keyboardTaken || !console.inputIsConsole) return;
    catchEndingSignals();
    console.keyboardTaken = layer().takeKeyboard(kStandardInput) == 0;
}

// ---- the ending ----

// Puts back what start-up took over; safe at signal time, and only once.
void putBack() {
    if (puttingBack != 0) return;
    puttingBack = 1;
    freeScreen();
    // Given back before echo comes on again, so they are not shown twice.
    if (console.keptKeyCount > 0) layer().giveBackKeys(console.keptKeysFd, console.keptKeys, console.keptKeyCount);
    layer().restoreTerminals();
    if (console.printerFd >= 0) {
        layer().closeFile(console.printerFd);
        console.printerFd = -1;
    }
    for (int k = 0; k < kSignalKinds; ++k) layer().restoreSignal(static_cast<SignalKind>(k));
}

[[noreturn]] void endQuietly(int status) {
    putBack();
    layer().terminate(status);
}

void promptForKey() {
    takeKeyboard();
    writeDirectOrEnd(kLineEnd);
    writeDirectOrEnd(kPromptText);
    layer().sleepMilliseconds(kPromptPauseMs);
    if (console.keyboardTaken) layer().discardInput(kStandardInput);
    console.keptKeyCount = 0;  // the prompt discards what waits, these too
    interruptPending.store(false);
    for (;;) {
        std::uint8_t key = 0;
        const KeyRead r = layer().readKey(kStandardInput, -1, key);
        if (r != KeyRead::none || interruptPending.exchange(false)) break;
    }
    writeDirectOrEnd(kLineEnd);
}

// The Ending: the prompt after an error or a break on a console, then
// everything put back, then out with the status, or by SIGINT after a break.
[[noreturn]] void endRun(int status) {
    console.ending = true;
    if (const int err = standardOutput.flush(); err != 0) endQuietly(exitStatusFor(writeFailureError(err)));
    printer.flush();
    const std::uint16_t e = console.lastError;
    if (e != 0 && e < errors::kRequiresNewerSystem && console.inputIsConsole && console.outputIsConsole) {
        promptForKey();
    }
    putBack();
    if (e == errors::kBreak) layer().endBySignal(SignalKind::interrupt);
    layer().terminate(status);
}

[[noreturn]] void breakProgram() {
    if (console.keyboardTaken) layer().discardInput(kStandardInput);
    console.keptKeyCount = 0;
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
    console = ConsoleState{};
    interruptPending.store(false);
    puttingBack = 0;
    cursorLost.store(false);
    standardOutput.reset(kStandardOutput);
    printer.reset(-1);
    ServiceEntry::reset();
}

// Width and rows from the terminal, and where its cursor stands. Only a
// terminal on standard output is asked anything. Returns false when the
// terminal cannot be set up to answer.
bool setUpScreen(bool inputIsTerminal) {
    if (!console.outputIsConsole) return true;
    const TerminalSize size = layer().terminalSize(kStandardOutput);
    if (size.columns > 0 && size.rows > 0) {
        console.width = size.columns;
        console.rows = size.rows;
    }
    console.replyFd = inputIsTerminal ? kStandardInput : layer().canRead(kStandardOutput) ? kStandardOutput : -1;
    if (console.replyFd >= 0) {
        catchEndingSignals();
        if (layer().takeKeyboard(console.replyFd) != 0) return false;
        console.keyboardTaken = console.replyFd == kStandardInput;
    }
    placeCursor();
    return true;
}

void writeNo87Value() {
    const char* value = layer().environmentValue("NO87");
    if (value == nullptr) return;
    while (*value == ' ') ++value;
    if (*value == '\0') return;
    standardOutput.put(std::string_view(value));
    standardOutput.put(kLineEnd);
    raiseIfFailed(standardOutput);
}

}  // namespace

void startUp(OperatingSystem& os) {
    useOperatingSystem(os);
    resetConsole();

    const SystemVersion v = layer().version();
    if (v.major < 2) layer().terminate(255);  // too old to say anything on

    layer().catchSignal(SignalKind::arithmetic, onArithmeticTrap);
    FloatEnvironment::establish();
    writeNo87Value();

    if (v.major == 2 && v.minor < 10) reportAndEnd(errors::kRequiresNewerSystem, nullptr);

    console.trapsTakenOver = true;
    layer().catchSignal(SignalKind::fileSizeLimit, onFileSizeLimit);
    console.outputIsConsole = layer().isTerminal(kStandardOutput);
    const bool inputIsTerminal = layer().isTerminal(kStandardInput);
    if (!setUpScreen(inputIsTerminal)) reportAndEnd(errors::kInitializationError, nullptr);

    if (layer().dataAreaBytes() <= kStackReserveBytes) reportAndEnd(errors::kStartupOutOfMemory, nullptr);

    console.destination = console.outputIsConsole ? Destination::screen : Destination::standardOutput;
    console.inputIsConsole = inputIsTerminal;

    // The system's own Ctrl-C handling gives way to the keyboard monitor
    // (already, if the terminal was taken over).
    if (!console.endingSignalsCaught) layer().catchSignal(SignalKind::interrupt, onInterrupt);

    setUpStringSpace();
}

void printText(TextSource text) {
    RUNTIME_SERVICE_ENTRY;
    const int column = console.destination == Destination::screen ? console.screenCursor.column : console.outputColumn;
    if (column > 1 && text.length() > console.width - column + 1) endLine();
    writeBytes(text.bytes(), text.length());
    text.consume();
}

void printTextLine(TextSource text) {
    RUNTIME_SERVICE_ENTRY;
    printText(std::move(text));
    endLine();
    raiseIfFailed(standardOutput);
    raiseIfFailed(printer);
}

void statementHook() {
    RUNTIME_SERVICE_ENTRY;
    if (!console.monitorInstalled) {
        console.monitorInstalled = true;
        takeKeyboard();
    }
    takeRequests();
    if (console.paused) waitWhilePaused();
    if (console.breakPending) breakProgram();
}

void endProgram() {
    RUNTIME_SERVICE_ENTRY;
    raiseIfFailed(standardOutput);
    raiseIfFailed(printer);
    console.lastError = 0;
    endRun(0);
}

void raiseRunTimeError(std::uint16_t number) {
    if (number < 0x1000) number = static_cast<std::uint16_t>(number + 0x1000);
    reportAndEnd(number, ServiceEntry::failingPlace());
}
