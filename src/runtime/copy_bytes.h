// Copies of the few bytes that a text or a line holds, inline: a call of
// the C library's memcpy costs more than such a copy (musl's aligns byte
// by byte, then starts a string instruction).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The first and the last sizeof(Word) bytes of `count`, which is at least
// that and at most twice that: all of them, the middle ones twice.
template <typename Word>
inline void copyTwoWords(std::uint8_t* to, const std::uint8_t* from, std::size_t count) noexcept {
    Word first;
    Word last;
    std::memcpy(&first, from, sizeof first);
    std::memcpy(&last, from + count - sizeof last, sizeof last);
    std::memcpy(to, &first, sizeof first);
    std::memcpy(to + count - sizeof last, &last, sizeof last);
}

// Copies `count` bytes; the two ranges do not overlap. Each size class
// is a few fixed moves, the first and last of them overlapping where the
// count is not a multiple: a loop of one byte or eight at a time is what
// a compiler turns into a vector loop with checks and a tail that cost
// more than these copies.
inline void copyBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count) noexcept {
    if (count > 16) {
        std::uint8_t* const toEnd = to + count;
        const std::uint8_t* const fromEnd = from + count;
        for (; count > 16; count -= 16, to += 16, from += 16) std::memcpy(to, from, 16);
        std::memcpy(toEnd - 16, fromEnd - 16, 16);  // the last sixteen, over what is already copied
    } else if (count >= 8) {
        copyTwoWords<std::uint64_t>(to, from, count);
    } else if (count >= 4) {
        copyTwoWords<std::uint32_t>(to, from, count);
    } else if (count > 0) {  // 1 to 3: the first, the middle and the last byte
        const std::uint8_t first = from[0];
        const std::uint8_t middle = from[count / 2];
        const std::uint8_t last = from[count - 1];
        to[0] = first;
        to[count / 2] = middle;
        to[count - 1] = last;
    }
}
