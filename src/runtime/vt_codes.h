// The bytes of the VT sequences that the console writes and reads, and
// that the Windows layer makes of the console's key presses.
#pragma once

#include <cstdint>

constexpr std::uint8_t kEscape = 0x1B;

// Whether the byte ends a control sequence (ESC [ parameters final).
constexpr bool isFinalByte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
