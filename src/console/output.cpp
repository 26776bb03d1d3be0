// Console output through one fit rule.
//
// Two byte sinks share descriptor 1: redirected output gets the bytes as
// they are; a terminal gets them through the screen model, as glyphs, so
// that only the program's own sequences steer it.
//
// Redirected lines are gathered and go out in one write: at the end, when
// the buffer fills, or before the run waits. Runs writing into one pipe
// then never interleave their lines (a write of under a page to a pipe is
// atomic). A terminal gets each line as it ends.
#include <cstdint>
#include <string_view>

#include "console/console.h"
#include "console/console_state.h"
#include "console/keyboard.h"
#include "console/printer.h"
#include "runtime/copy_bytes.h"
#include "runtime/errors.h"
#include "runtime/run_time_error.h"

namespace console_internal {

namespace {

// ---- the two sinks: they only write ----

void writeBytes(const std::uint8_t* bytes, std::size_t count) {
    if (console.destination == Destination::screen) {
        if (!keyboard::echoing()) return screen.put(bytes, count);
        for (std::size_t i = 0; i < count; ++i) {
            screen.put(bytes[i]);
            printer().put(bytes[i]);
        }
        return;
    }
    if (count == 0) return;
    standardOutput.put(bytes, count);
    // Only a tab moves the column by other than one; most texts hold none.
    if (!containsByte(bytes, count, '\t')) {
        console.outputColumn += static_cast<int>(count);
        return;
    }
    int column = console.outputColumn;
    for (std::size_t i = 0; i < count; ++i) column = bytes[i] == '\t' ? (column - 1) / 8 * 8 + 9 : column + 1;
    console.outputColumn = column;
}

void endLine() {
    if (console.destination == Destination::screen) {
        screen.endLine();
        if (keyboard::echoing()) printer().put(kLineEnd);
        return;
    }
    standardOutput.put(kLineEnd);
    console.outputColumn = 1;
}

// The report, the prompt and "*Break*": straight to the console, where a
// carriage return and a line feed act as such on the screen. Returns 0 or
// the code of a failed write.
}  // namespace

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
int flushOutput() { return console.destination == Destination::screen ? screen.flush() : standardOutput.flush(); }

// A write that fails after lines were gathered is reported at the
// statement that ended the first of them, as if each had gone out then.
void raiseIfOutputFailed() {
    const void* linePlace = standardOutput.firstLinePlace();
    const bool linesWaited = standardOutput.linesWaiting();
    const int code = flushOutput();
    if (code == 0) return;
    if (!linesWaited) raiseWriteFailure(code);
    reportAndEnd(writeFailureError(operatingSystem().kindOfFailure(code)), linePlace);
}

}  // namespace console_internal

using namespace console_internal;

namespace {

// A line on a terminal is shown as it ends; redirected, it waits.
void lineEnded() {
    if (console.destination == Destination::screen) {
        raiseIfOutputFailed();
    } else {
        standardOutput.lineEnded(ServiceEntry::failingPlace());
    }
}

}  // namespace

namespace {

// The text on a new line when it does not fit after what the line holds.
void putFitted(TextSource& text) {
    const bool onScreen = console.destination == Destination::screen;
    const int width = onScreen ? screen.width() : kDefaultWidth;
    const int column = onScreen ? screen.column() : console.outputColumn;
    if (column > 1 && text.length() > width - column + 1) endLine();
    writeBytes(text.bytes(), text.length());
    text.consume();
}

}  // namespace

FASTIKAL_OUT_OF_LINE void printText(TextSource text) {
    RUNTIME_SERVICE_ENTRY;
    putFitted(text);
}

FASTIKAL_OUT_OF_LINE void printTextLine(TextSource text) {
    RUNTIME_SERVICE_ENTRY;
    putFitted(text);
    endLine();
    lineEnded();
    printer().flushOrRaise();
}
