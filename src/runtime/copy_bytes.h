// Copies and searches of the few bytes that a text or a line holds,
// inline: a call of the C library's memcpy or memchr costs more than such
// a copy or look (musl's align byte by byte first).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Copies `count` bytes; the two ranges do not overlap. The fixed-size
// copies compile to single moves: a text of up to 16 bytes is two of them,
// a longer one a 16 bytes a step and the last 16 over what is already
// copied, so no copy pays for a set-up that only long ones would repay.
inline void copyBytes(std::uint8_t* to, const std::uint8_t* from, std::size_t count) noexcept {
    if (count > 16) {
        std::uint8_t* const toEnd = to + count;
        const std::uint8_t* const fromEnd = from + count;
        do {
            std::memcpy(to, from, 16);
            to += 16;
            from += 16;
        } while (toEnd - to > 16);
        std::memcpy(toEnd - 16, fromEnd - 16, 16);
    } else if (count >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + count - 8, from + count - 8, 8);
    } else if (count >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + count - 4, from + count - 4, 4);
    } else if (count >= 2) {
        std::memcpy(to, from, 2);
        std::memcpy(to + count - 2, from + count - 2, 2);
    } else if (count == 1) {
        *to = *from;
    }
}

// Eight bytes a step: a word as the bytes lie in memory, and which of its
// bytes are zero.
constexpr std::uint64_t kByteOnes = 0x0101010101010101u;
constexpr std::uint64_t kLow7 = kByteOnes * 0x7F;  // each byte's low seven bits

inline std::uint64_t loadWord(const std::uint8_t* at) noexcept {
    std::uint64_t word = 0;
    std::memcpy(&word, at, 8);
    return word;
}

// The top bit of each byte of `word` that is zero, and of no other (no
// borrow runs from one byte into the next).
constexpr std::uint64_t zeroBytes(std::uint64_t word) noexcept { return ~(((word & kLow7) + kLow7) | word | kLow7); }

// Whether any of `count` bytes is `b`: each word XORed with `b` in every
// byte, so that a match is a zero byte. For a yes or no the borrow test
// does (it can mark a byte above a zero one wrongly, never a word without
// one), a step shorter than zeroBytes.
inline bool containsByte(const std::uint8_t* bytes, std::size_t count, std::uint8_t b) noexcept {
    const std::uint64_t pattern = kByteOnes * b;
    const auto hasMatch = [pattern](const std::uint8_t* at) {
        const std::uint64_t x = loadWord(at) ^ pattern;
        return ((x - kByteOnes) & ~x & (kByteOnes * 0x80)) != 0;
    };
    if (count < 8) {
        for (std::size_t i = 0; i < count; ++i) {
            if (bytes[i] == b) return true;
        }
        return false;
    }
    for (std::size_t i = 0; i + 8 < count; i += 8) {
        if (hasMatch(bytes + i)) return true;
    }
    return hasMatch(bytes + count - 8);  // the last eight, over what was looked at
}
