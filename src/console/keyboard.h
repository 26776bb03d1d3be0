// The keyboard monitor: Ctrl-C (break), Ctrl-S (pause) and Ctrl-P (printer
// echo), taken between statements; the printer that the echo writes to; and
// the keys that were no request, which go back to the terminal at the end
// so the shell still gets them.
//
// The rule, the same whatever the back end: a key typed ahead of the run,
// while it waits for the terminal's answers, or during it, is the run's.
// Ctrl-S and Ctrl-P are requests, taken in the order typed at the first
// statement that looks (so an echo asked for ahead holds every line);
// Ctrl-C is the break, however the platform brings it (a signal, a console
// event); every other key is kept and given back in order at the end. The
// terminal's answers to our queries are never keys. A back end that reads
// keys before the monitor does hands them to typed().
#pragma once

#include <cstdint>
#include <string_view>

#include "console/output_buffer.h"

// The printer that the echo writes to, opened at the first byte that is
// really echoed: a request alone opens nothing, so Ctrl-P with output
// redirected (where nothing is echoed) changes nothing.
class PrinterOutput {
public:
    void reset() { buffer_.reset(-1); }
    // Opening it may raise 57 when it cannot be opened.
    void put(std::uint8_t b) {
        if (buffer_.fd() < 0) open();
        buffer_.put(b);
    }
    void put(std::string_view s) {
        if (buffer_.fd() < 0) open();
        buffer_.put(s);
    }
    // As OutputBuffer's; nothing to do while it is not open.
    void flushOrRaise() {
        if (buffer_.fd() >= 0) buffer_.flushOrRaise();
    }
    int flush() { return buffer_.fd() >= 0 ? buffer_.flush() : 0; }

private:
    void open();
    OutputBuffer buffer_;
};

namespace keyboard {

// Forgets everything, a Ctrl-C already typed included; the keyboard is no
// console until told otherwise.
void reset();
// Whether standard input is a console, once start-up knows: the keyboard
// may be taken only then. A Ctrl-C typed meanwhile still counts.
void useConsole(bool console);

// At the first statement (or for the terminal's answers): the keyboard
// reads single keys from now on. Returns false when it cannot be taken.
bool take();
// Whether keys read from the keyboard can go back to the shell; known once
// taken.
bool keysGoBack();
// Continued after a stop: takes the keyboard again, unless the program is
// no longer in the foreground, in which case it reads no more keys.
// Async-signal-safe.
void retakeAfterStop();

// Keys that are no request, kept for the shell.
void keep(int fd, const std::uint8_t* keys, int count);
// Keys read on `fd` before the run looked for requests (while it waited for
// the terminal's answers): from the keyboard they are the run's keys, taken
// at the next statement as if typed then, requests and all; from any other
// terminal they are kept for the shell.
void typed(int fd, const std::uint8_t* keys, int count);

// At signal time: Ctrl-C was typed.
void interrupt();
// Whether a Ctrl-C waits to be taken (the one request that comes without
// a keyboard to read).
bool interruptWaiting();

// Takes the requests typed since the last look (at most every few
// milliseconds) and says what the run has to do now.
enum class Request { none, pause, breakRun };
Request takeRequests();
// Waits for the key (or the break) that ends the pause; returns whether it
// was the break. Raises the error of a failed write to the printer.
bool waitWhilePaused();

// The printer echo, and the printer it writes to.
bool echoing();
PrinterOutput& printer();

// The prompt and the break: drops the keys waiting, kept ones too.
void discardWaiting();
// Waits for one key (all of its bytes), the end of input, or Ctrl-C (which
// counts as a key); or until the run goes on after a stop, which the
// caller answers by showing its prompt again.
enum class Wait { key, continued };
Wait waitForKey();
// At signal time: the run goes on after a stop.
void continued();

// Steps of the ending, each async-signal-safe.
void giveBackKeys();
void closePrinter();

}  // namespace keyboard
