// The keyboard monitor: Ctrl-C (break), Ctrl-S (pause) and Ctrl-P (the echo
// to the printer of console/printer.h), taken between statements; and the
// keys that were no request, which go back to the terminal at the end so
// the shell still gets them.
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

namespace keyboard {

// Forgets everything, a Ctrl-C already typed included; the keyboard is no
// console until told otherwise.
void reset();
// Whether standard input is a console, once start-up knows: keys may be
// read only then. A Ctrl-C typed meanwhile still counts.
void useConsole(bool console);

// At the first statement (or for the terminal's answers): puts the
// keyboard into reading single keys, unechoed, from now on. Returns false
// when the terminal refuses.
bool startReadingKeys();
// Whether keys read from the keyboard can go back to the shell; known once
// reading has started.
bool keysGoBack();
// Continued after a stop: single keys again, unless the program is
// no longer in the foreground, in which case it reads no more keys.
// Async-signal-safe.
void resumeReadingAfterStop();

// Keys that are no request, kept for the shell.
void keep(int fd, const std::uint8_t* keys, int count);
// Keys read on `fd` before the run looked for requests (while it waited for
// the terminal's answers): from the keyboard they are the run's keys, taken
// at the next statement as if typed then, requests and all; from any other
// terminal they are kept for the shell.
void typed(int fd, const std::uint8_t* keys, int count);

// At signal time: Ctrl-C was typed.
void interrupt();

// Reads the requests typed since the last look (at most every few
// milliseconds) and says what the run has to do now.
enum class Request { none, pause, breakRun };
Request collectRequests();
// Waits for the key (or the break) that ends the pause; returns whether it
// was the break. Raises the error of a failed write to the printer.
bool waitWhilePaused();

// Whether output is echoed to the printer.
bool echoing();

// The prompt and the break: drops the keys waiting, kept ones too.
void discardWaiting();
// Waits for one key (all of its bytes), the end of input, or Ctrl-C (which
// counts as a key); or until the run goes on after a stop, which the
// caller answers by showing its prompt again.
enum class Wait { key, continued };
Wait waitForKey();
// At signal time: the run goes on after a stop.
void continued();

// A step of the ending, async-signal-safe.
void giveBackKeys();

}  // namespace keyboard
