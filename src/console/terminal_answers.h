// The terminal's answers to our queries arrive among the typed keys: the
// position report (ESC [ row ; column R) and the device attributes
// (ESC [ ? ... c). Reading keys through this takes them out, whenever they
// arrive and however long they are, so that no answer ever counts as a key
// or reaches the shell.
#pragma once

#include <cstdint>

#include "os/os.h"

// How long the terminal may take to answer: a slow remote link included.
constexpr int kAnswerBoundMs = 1500;
// A terminal that reports its cursor but gives no attributes (Eterm) is
// given this long after the report, plus as long again as the report took
// to come (a slow link brings both late), before it counts as one that
// never gives them.
constexpr int kAttributesGraceMs = 40;
// The bytes of one key after its first come together: this long after the
// last one, the key is whole, and an Esc with nothing after it is a key of
// its own (unless an answer that it may start is still owed).
constexpr int kRestOfKeyMs = 50;

namespace terminal_answers {

// Forgets every answer and every partly read sequence.
void reset();
// Where keys cannot be given back, the terminal is read a byte at a time,
// so that no read takes the keys typed behind an answer. Start-up says so
// once, having found it out anyway.
void readByteByByte();

// Both queries are about to be sent on the terminal read on `fd`: owed
// from before the write, so that a signal right after it still waits for
// them.
void expect(int fd);
// They went out: the bound runs from now.
void sent();
// Whether they were sent and their position is still to be taken (or
// dropped by settle).
bool asked();
// Whether the device-attributes answer, which comes last, is still to be
// waited for: false once it came, or once its grace after the position
// report ran out.
bool pending();
// The bound for the answers still owed, on the layer's clock.
long long deadline();

// Reads one key as OperatingSystem::readKey does, with the answers taken
// out. Keys that start like an answer (an arrow key) wait until the
// sequence is complete or the time runs out. What the terminal sent is
// read in pieces as it came, not a byte a call. Returns none, and no key,
// when an answer completed with nothing read behind it.
KeyRead readKey(int fd, int timeoutMs, std::uint8_t& key);

// Drops the keys already read and not yet handed out; answers among them
// still count as answers.
void discardKeys();

// The position from the report, once it came; this takes it.
bool position(int& row, int& column);

// Waits within the bound for the answers still owed, reading and dropping
// whatever the terminal sends, then drops its input queue if any answer
// may still be on its way. What came is dropped: the next position is
// asked for anew. Async-signal-safe.
void settle();

}  // namespace terminal_answers
