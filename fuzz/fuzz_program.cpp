// Runs the whole program on the fake layer with an arbitrary command tail, an
// arbitrary "NO87=" value and, optionally, a terminal, typed keys and Ctrl-C,
// and stops at the first run that ends in a way the program may not end:
//  - on redirected output, anything but the three lines with status 0, the
//    answer to --help or --version (and only to them) with status 0, one
//    run-time error report with its error's status, or (after Ctrl-C) what
//    the run without it printed up to some point and then "*Break*";
//  - on a terminal, a status that the run without keys does not give, a
//    last row that lost its content, or a screen that is not the redirected
//    output laid out on it;
//  - anywhere, a terminal mode, a scroll region, a signal or the printer
//    that is not put back.
//
// Input: the command tail; optionally a 0 byte and the NO87 value up to the
// next 0 byte (the entry is absent without the first 0 byte); optionally
// after that 0 byte the options below. A tail holds no 0 byte, as no
// argument does; only its first 126 bytes count.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/program.h"
#include "fake_os.h"
#include "runtime/errors.h"

namespace {

constexpr std::size_t kWidth = 80;
constexpr std::string_view kLineEnd = "\r\n";

// The message of a numbered error: the run time's own table, which the
// console tests check word for word.
std::string_view messageOf(int number) { return errorMessage(static_cast<std::uint16_t>(0x1000 + number)); }

[[noreturn]] void fail(const char* why, std::string_view output, int status) {
    std::fprintf(stderr, "%s (status %d); output:\n", why, status);
    for (const char c : output) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 32 && byte < 127 && byte != '\\') {
            std::fputc(byte, stderr);
        } else {
            std::fprintf(stderr, "\\x%02x", byte);
        }
    }
    std::fputc('\n', stderr);
    std::abort();
}

bool consume(std::string_view& rest, std::string_view prefix) {
    if (rest.substr(0, prefix.size()) != prefix) return false;
    rest.remove_prefix(prefix.size());
    return true;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// One printed line: `prefix`, then the phrase, which starts a line of its own
// exactly when it does not fit on the rest of the prefix's line.
bool takeLine(std::string_view& rest, std::string_view prefix, std::string_view& phrase) {
    if (!consume(rest, prefix)) return false;
    const bool moved = consume(rest, kLineEnd);
    const std::size_t end = rest.find(kLineEnd);
    if (end == std::string_view::npos) return false;
    phrase = rest.substr(0, end);
    rest.remove_prefix(end + kLineEnd.size());
    if (phrase.find_first_of("\r\n") != std::string_view::npos) return false;
    return moved == (phrase.size() > kWidth - prefix.size());
}

bool isThreeLines(std::string_view rest) {
    std::string_view latin;
    std::string_view english;
    std::string_view christian;
    return takeLine(rest, "Hodie: ", latin) && latin.find(", a.u.c. ") != std::string_view::npos &&
           takeLine(rest, "Anglicus Lingua: ", english) &&
           english.find(", From Rome's Founding") != std::string_view::npos &&
           takeLine(rest, "(Invicem, [Anglicus] Christianus: ", christian) && christian.ends_with(")") && rest.empty();
}

// A line end, the message, the location where the error has one, a line end.
bool isReportOf(std::string_view rest, int status) {
    if (!consume(rest, kLineEnd)) return false;
    const bool fatal = status == 255;
    if (fatal) {
        if (!consume(rest, "Unprintable error") && !consume(rest, "String space corrupt") &&
            !consume(rest, "Out of stack space")) {
            return false;
        }
    } else if (!consume(rest, messageOf(status))) {
        return false;
    }
    if (consume(rest, " in line No line number in module FASTIKAL at address ")) {
        if (rest.size() < 9 || rest[4] != ':') return false;
        for (const int i : {0, 1, 2, 3, 5, 6, 7, 8}) {
            if (!isHexDigit(rest[static_cast<std::size_t>(i)])) return false;
        }
        rest.remove_prefix(9);
    } else if (!fatal) {
        return false;
    }
    return rest == kLineEnd;
}

// The request that the tail makes, as a user would read it: the part that
// the command line holds, its blanks around it aside, in any letter case;
// empty for a tail that is a date.
std::string requestIn(std::string_view tail) {
    tail = tail.substr(0, std::min(tail.size(), kCommandLineAreaBytes - 1));
    tail = tail.substr(0, tail.find('\r'));
    const std::size_t first = tail.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    tail = tail.substr(first, tail.find_last_not_of(' ') + 1 - first);
    std::string words(tail);
    for (char& c : words) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return words == "--HELP" || words == "--VERSION" ? words : std::string();
}

// The answer to a request: whole lines that fit the width, the first one
// starting as given.
bool isAnswer(std::string_view rest, std::string_view firstLineStart) {
    if (!rest.starts_with(firstLineStart)) return false;
    while (!rest.empty()) {
        const std::size_t end = rest.find(kLineEnd);
        if (end == std::string_view::npos || end == 0 || end > kWidth) return false;
        if (rest.substr(0, end).find_first_of("\r\n") != std::string_view::npos) return false;
        rest.remove_prefix(end + kLineEnd.size());
    }
    return true;
}

// Whether `output` is the start of `printed`, then the report of error
// `status` (or nothing more, when `quiet` allows it).
bool isPrefixThenReport(std::string_view output, std::string_view printed, int status, bool quiet) {
    if (quiet && printed.starts_with(output)) return true;
    for (std::size_t start = output.size();; --start) {
        if (printed.starts_with(output.substr(0, start)) && isReportOf(output.substr(start), status)) return true;
        if (start == 0) return false;
    }
}

// What the program writes first for the entry: the value without its
// leading spaces, then a line end; nothing for an absent or empty value.
std::string no87Line(const FakeOperatingSystem& os) {
    const auto it = os.environment.find("NO87");
    if (it == os.environment.end()) return {};
    const std::string& value = it->second;
    const std::size_t start = value.find_first_not_of(' ');
    if (start == std::string::npos) return {};
    return value.substr(start) + std::string(kLineEnd);
}

// The options, one byte each, all 0 when absent.
struct Options {
    bool terminal = false;          // standard input and output the terminal
    bool inputTerminal = false;     // only standard input the terminal
    bool cursorUnanswered = false;  // the terminal does not report its cursor
    bool sizeUnknown = false;       // the terminal tells no size
    bool outputUnreadable = false;  // descriptor 1 was opened for writing only
    bool interruptIgnored = false;  // started with SIGINT ignored
    bool writeFails = false;        // on redirected output, one write fails
    bool printerFails = false;      // the printer cannot be opened
    int columns = 80;
    int rows = 25;
    int cursorRow = 1;
    int cursorColumn = 1;
    int interruptAtWrite = 0;  // or, with writeFails, the write that fails
    int stepMs = 0;            // before and between typed events; with writeFails, the errno
    std::string events;        // 0xFF Ctrl-C, 0xFE hang-up, any other byte a key
};

Options readOptions(std::string_view bytes) {
    Options o;
    auto at = [&](std::size_t i) { return i < bytes.size() ? static_cast<std::uint8_t>(bytes[i]) : 0; };
    const unsigned flags = at(0);
    o.terminal = (flags & 1U) != 0;
    o.inputTerminal = !o.terminal && (flags & 2U) != 0;
    o.cursorUnanswered = (flags & 4U) != 0;
    o.sizeUnknown = (flags & 8U) != 0;
    o.outputUnreadable = (flags & 16U) != 0;
    o.interruptIgnored = (flags & 32U) != 0;
    o.writeFails = (flags & 64U) != 0;
    o.printerFails = (flags & 128U) != 0;
    if (at(1) != 0) o.columns = 1 + at(1) % 132;
    if (at(2) != 0) o.rows = 1 + at(2) % 60;
    if (at(3) != 0) o.cursorRow = 1 + at(3) % o.rows;
    if (at(4) != 0) o.cursorColumn = 1 + at(4) % o.columns;
    o.interruptAtWrite = at(5);
    o.stepMs = at(6);
    if (bytes.size() > 7) o.events = std::string(bytes.substr(7));
    return o;
}

// Why a write fails, and the run-time error that reports it.
struct FailedWrite {
    int errorNumber;
    int runTimeError;
};
constexpr FailedWrite kWriteFailures[] = {
    {ENOSPC, 61},
    {EDQUOT, 61},
    {EFBIG, 61},
    {EACCES, 70},
    {EPERM, 70},
    {EROFS, 70},
    {ENXIO, 68},
    {ENODEV, 68},
    {EIO, 25},
    {EINVAL, 57},
    {EBADF, 57},
};

struct Run {
    int status = -1;
    int signal = 0;
};

Run runOn(FakeOperatingSystem& os) {
    try {
        runProgram(os);
    } catch (const FakeExit& e) {
        return {e.status, e.signal};
    }
}

// What an 80-column screen shows for bytes written from its top-left
// corner: a carriage return goes to column 1, a line feed one row down, a
// character past the last column to the next row first.
std::vector<std::string> laidOut(std::string_view bytes, std::size_t width) {
    std::vector<std::string> rows(1);
    std::size_t column = 1;
    bool pendingWrap = false;
    for (const char c : bytes) {
        if (c == '\r') {
            column = 1;
            pendingWrap = false;
        } else if (c == '\n') {
            rows.emplace_back();
            pendingWrap = false;
        } else {
            if (pendingWrap) {
                rows.emplace_back();
                column = 1;
                pendingWrap = false;
            }
            std::string& row = rows.back();
            if (row.size() < column) row.resize(column, ' ');
            row[column - 1] = c;
            if (column == width) {
                pendingWrap = true;
            } else {
                ++column;
            }
        }
    }
    for (std::string& row : rows) {
        while (!row.empty() && row.back() == ' ') row.pop_back();
    }
    return rows;
}

// Whether the output places the cursor (ESC [ row ; column H), as it does
// once the terminal said where its cursor is.
bool movesTheCursor(std::string_view output) {
    for (std::size_t at = output.find("\x1b["); at != std::string_view::npos; at = output.find("\x1b[", at + 1)) {
        std::size_t i = at + 2;
        while (i < output.size() && ((output[i] >= '0' && output[i] <= '9') || output[i] == ';')) ++i;
        if (i < output.size() && output[i] == 'H') return true;
    }
    return false;
}

constexpr std::string_view kBreakText = "*Break*";
constexpr std::string_view kLastRowMark = "the last row keeps this";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string tail(input.substr(0, split));
    bool hasNo87 = false;
    std::string no87;
    Options options;
    if (split != std::string_view::npos) {
        // An environment value is a C string: it ends at the next 0 byte.
        const std::string_view rest = input.substr(split + 1);
        const std::size_t end = rest.find('\0');
        hasNo87 = true;
        no87 = std::string(rest.substr(0, end));
        if (end != std::string_view::npos) options = readOptions(rest.substr(end + 1));
    }

    // The reference: redirected output, no keyboard.
    FakeOperatingSystem plain;
    plain.setTail(tail);
    if (hasNo87) plain.environment["NO87"] = no87;
    const Run reference = runOn(plain);
    const std::string& printed = plain.written[kStandardOutput];
    {
        std::string_view rest = printed;
        const int status = reference.status;
        if (!consume(rest, no87Line(plain))) fail("the NO87 value is not the first line", printed, status);
        if (reference.signal != 0) {
            fail("ended by a signal", printed, status);
        } else if (const std::string request = requestIn(tail); !request.empty()) {
            if (status != 0) fail("a request that does not end with status 0", printed, status);
            if (!isAnswer(rest, request == "--HELP" ? "Usage: fastikal " : "fastikal "))
                fail("a request without its answer", printed, status);
        } else if (status == 0) {
            if (!isThreeLines(rest)) fail("status 0 without the three lines", printed, status);
        } else if (status > 0 && status <= 255) {
            if (!isReportOf(rest, status))
                fail("not the one report of the error that the status names", printed, status);
        } else {
            fail("an exit status outside 0 to 255", printed, status);
        }
        if (plain.written.size() != 1) fail("bytes written to another descriptor", printed, status);
    }

    if (options.writeFails) {
        // The writes before the failing one arrive; the failure is reported
        // with its error, or, when it hits the report, only ends the run.
        const FailedWrite failure =
            kWriteFailures[static_cast<std::size_t>(options.stepMs) % std::size(kWriteFailures)];
        FakeOperatingSystem os;
        os.setTail(tail);
        if (hasNo87) os.environment["NO87"] = no87;
        os.failingWrite = options.interruptAtWrite == 0 ? 1 : options.interruptAtWrite;
        os.failingErrno = failure.errorNumber;
        const Run run = runOn(os);
        const std::string& output = os.written[kStandardOutput];
        if (os.failingWrite > plain.writeCalls) {
            if (run.status != reference.status || output != printed)
                fail("a write that never came failed", output, run.status);
            return 0;
        }
        if (run.signal != 0 || run.status != failure.runTimeError) {
            fail("a failed write that does not end with its error's status", output, run.status);
        }
        if (!isPrefixThenReport(output, printed, run.status, true)) {
            fail("a failed write without the report of its error", output, run.status);
        }
        return 0;
    }

    const bool keyboard = options.terminal || options.inputTerminal;
    if (!keyboard && options.interruptAtWrite == 0) return 0;

    FakeOperatingSystem os;
    os.setTail(tail);
    if (hasNo87) os.environment["NO87"] = no87;
    std::string lastRow;
    if (options.terminal) {
        os.useTerminal(options.columns, options.rows, options.cursorRow, options.cursorColumn);
        if (options.rows > 1) os.screen.fillRow(options.rows, std::string(kLastRowMark));
        lastRow = os.screen.row(options.rows);
        if (options.sizeUnknown) os.windowSize = {0, 0};
        os.answersCursor = !options.cursorUnanswered;
        os.outputReadable = !options.outputUnreadable;
    } else {
        os.inputIsTerminal = options.inputTerminal;
    }
    if (options.interruptIgnored) os.ignoredAtStart.push_back(SignalKind::interrupt);
    if (options.printerFails) os.openErrno = EACCES;
    os.interruptAtWrite = options.interruptAtWrite;
    long long at = options.stepMs;  // a step after start-up, on a terminal after the cursor answer
    for (const char c : options.events) {
        const auto b = static_cast<std::uint8_t>(c);
        if (b == 0xFF) {
            os.typeInterrupt(at);
        } else if (b == 0xFE) {
            os.hangUp(at);
        } else {
            os.typeKeys(std::string(1, c), at);
        }
        at += options.stepMs;
    }

    const Run run = runOn(os);
    const std::string& output = os.written[kStandardOutput];
    const bool broke = run.signal != 0;
    if (broke && (run.signal != signalNumberOf(SignalKind::interrupt) || run.status != 128 + run.signal)) {
        fail("ended by a signal other than SIGINT", output, run.status);
    }
    // Ctrl-P with a printer that cannot be opened is error 57.
    const bool printerError = options.printerFails && run.status == 57 && reference.status != 57 &&
                              options.events.find('\x10') != std::string::npos;
    if (!broke && !printerError && run.status != reference.status) {
        fail("a status that the run without keys does not give", output, run.status);
    }

    if (!(os.terminalMode == FakeTerminalMode{})) fail("the terminal mode is not put back", output, run.status);
    // After SIGINT the handlers are gone with the process; only the terminal
    // has to be as it was.
    for (int k = 0; k < kSignalKinds && !broke; ++k) {
        if (os.isCaught(static_cast<SignalKind>(k))) fail("a signal is still caught", output, run.status);
    }
    if (os.printerOpen) fail("the printer is still open", output, run.status);
    for (const auto& [fd, bytes] : os.written) {
        if (fd != kStandardOutput && fd != FakeOperatingSystem::kPrinterFd && !bytes.empty()) {
            fail("bytes written to another descriptor", bytes, run.status);
        }
    }

    if (!options.terminal) {
        if (printerError) {
            if (!isPrefixThenReport(output, printed, run.status, false)) {
                fail("a printer that cannot be opened without the report of error 57", output, run.status);
            }
        } else if (!broke) {
            if (output != printed) fail("the keyboard changed the redirected output", output, run.status);
        } else {
            // A break shows "*Break*" after what was printed so far; a Ctrl-C
            // before the run time catches it ends the process with no word.
            std::string_view sofar = output;
            if (sofar.ends_with(kBreakText)) sofar.remove_suffix(kBreakText.size());
            if (!printed.starts_with(sofar))
                fail("a break after output that the run without it does not print", output, run.status);
        }
        return 0;
    }

    // Every byte of the NO87 value is a glyph: none of it steers the terminal.
    if (!os.screen.regionIsWholeScreen()) {
        fail("the scroll region is not put back", output, run.status);
    }
    const bool sizeKnown = !options.sizeUnknown;
    // The NO87 line goes to the terminal as it is, before the screen is set
    // up, so on the last row its line feed scrolls the whole screen.
    const bool no87Printed = !no87Line(plain).empty();
    // A terminal that never says where its cursor is (it does not answer,
    // or hangs up first) gets plain lines, which scroll the whole screen.
    if (sizeKnown && options.rows > 1 && !no87Printed && movesTheCursor(output) &&
        os.screen.row(options.rows) != lastRow) {
        fail("the last row lost its content", output, run.status);
    }
    // The plain case, laid out by hand: the redirected bytes, and after an
    // error the prompt, on an 80-column screen from its top-left corner.
    const bool plainCase = sizeKnown && options.columns == 80 && options.rows >= 12 && options.cursorRow == 1 &&
                           options.cursorColumn == 1 && !options.cursorUnanswered && options.events.empty() &&
                           options.interruptAtWrite == 0 && !no87Printed;
    if (plainCase) {
        std::string expected = printed;
        if (reference.status != 0) expected += "\r\n" + std::string(kPromptText) + "\r\n";
        const std::vector<std::string> rows = laidOut(expected, 80);
        if (static_cast<int>(rows.size()) < options.rows) {
            for (std::size_t r = 0; r < rows.size(); ++r) {
                if (os.screen.row(static_cast<int>(r) + 1) != rows[r]) {
                    fail("the screen is not the redirected output laid out on it", output, run.status);
                }
            }
        }
    }
    return 0;
}
