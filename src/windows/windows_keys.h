// Key presses on the console as the bytes that the run time reads, and
// those bytes as key presses again when no press of the console's is left
// to give back.
#pragma once

#include <cstddef>
#include <cstdint>

struct KeyPress {
    unsigned short virtualKey;
    char32_t character;  // 0: a key without one (an arrow, a function key)
};

constexpr std::size_t kMostKeyBytes = 8;

// The bytes of one key press, at most kMostKeyBytes. A character is given in
// UTF-8 whatever code page the console reads in: the run time then knows
// from a key's first byte how many follow, as on a terminal, and a
// character that the code page lacks is still itself. A key without a
// character is the sequence that an xterm sends for it, so that both
// platforms read keys alike, or, for one that an xterm lacks (Menu, F13 to
// F24, the media keys), ESC [ its virtual-key code in decimal and "_".
// 0 for what is no key: Shift, Ctrl, Alt, the Windows keys and the locks.
std::size_t keyBytes(KeyPress key, std::uint8_t* out);

// The first key press that these bytes are (keyBytes the other way); gives
// the count of bytes it took, at least 1 for any byte. A byte that is no
// UTF-8 comes back as U+FFFD.
std::size_t firstKeyPress(const std::uint8_t* bytes, std::size_t count, KeyPress& out);
// All of them, at most `room`.
std::size_t keyPressesOf(const std::uint8_t* bytes, std::size_t count, KeyPress* out, std::size_t room);

// Whether a key-down is one of the numeric keypad's keys pressed with Alt
// held, with no character of its own: a character is being composed by its
// code, and arrives when Alt is let go.
bool composesWithAlt(unsigned short virtualKey, unsigned long controlKeys, char32_t character);
