// Key presses on the console as the bytes that the run time reads, and
// those bytes as key presses again when they are given back.
#pragma once

#include <cstddef>
#include <cstdint>

struct KeyPress {
    unsigned short virtualKey;
    wchar_t character;  // 0: a key without one (an arrow, a function key)
};

constexpr std::size_t kMostKeyBytes = 8;

// The bytes of one key press, at most kMostKeyBytes: its character in the
// code page, whole however many bytes it takes; for a key without a
// character, the sequence that a VT terminal sends for it, so that both
// platforms read keys alike. 0 for what is no key: Shift, Ctrl, Alt, the
// Windows keys, the locks, and the few keys that have neither.
std::size_t keyBytes(KeyPress key, unsigned codePage, std::uint8_t* out);

// The key presses that these bytes are (keyBytes the other way), at most
// `room`; bytes that are no text in the code page are dropped.
std::size_t keyPressesOf(const std::uint8_t* bytes, std::size_t count, unsigned codePage, KeyPress* out,
                         std::size_t room);
