// Copies of the few bytes that a text or a line holds, inline: a call of
// the C library's memcpy costs more than such a copy (musl's aligns byte
// by byte, then starts a string instruction).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Copies `count` bytes; the two ranges do not overlap. The fixed-size
// copies compile to single moves.
inline void copyBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count) noexcept {
    if (count >= 8) {
        std::uint8_t* const toEnd = to + count;
        const std::uint8_t* const fromEnd = from + count;
        for (; count > 8; count -= 8, to += 8, from += 8) std::memcpy(to, from, 8);
        std::memcpy(toEnd - 8, fromEnd - 8, 8);  // the last eight, over what is already copied
    } else if (count >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + count - 4, from + count - 4, 4);
    } else {
        for (std::size_t i = 0; i < count; ++i) to[i] = from[i];
    }
}
