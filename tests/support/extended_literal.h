// Extended operands written as hexadecimal floating literals with the
// suffix _x (0x1.0000000000000002p0_x), read from the literal's own
// characters, so that every bit of a 64-bit significand holds on every
// processor, whatever its long double can keep (on 32-bit ARM it is the
// double).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "runtime/extended.h"

// More than 64 significant bits round to nearest, ties to even, as a
// compiler rounds a literal. Only normal values: the tests' operands need
// no others, and a literal outside that range is a mistake in a test.
inline Extended operator""_x(const char* literal) {
    const std::string text = literal;
    const auto bad = [&] { return std::invalid_argument("not a normal hexadecimal extended literal: " + text); };
    std::size_t at = 0;
    if (text.size() < 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) throw bad();
    at = 2;
    std::uint64_t bits = 0;  // the leading 64 significant bits, left-aligned once full
    int taken = 0;           // significant bits seen so far
    bool roundingBit = false;
    bool sticky = false;
    int pointExponent = 0;  // the binary exponent of the first bit after the point, less one
    bool afterPoint = false;
    bool anyDigit = false;
    for (; at < text.size() && text[at] != 'p' && text[at] != 'P'; ++at) {
        const char c = text[at];
        if (c == '.') {
            if (afterPoint) throw bad();
            afterPoint = true;
            continue;
        }
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            throw bad();
        }
        anyDigit = true;
        if (afterPoint) pointExponent -= 4;
        for (int b = 3; b >= 0; --b) {
            const bool bit = ((digit >> b) & 1) != 0;
            if (taken == 0 && !bit) continue;  // a leading zero
            if (taken < 64) {
                bits = bits << 1 | static_cast<std::uint64_t>(bit);
            } else if (taken == 64) {
                roundingBit = bit;
            } else {
                sticky = sticky || bit;
            }
            ++taken;
        }
    }
    if (!anyDigit || at + 1 >= text.size()) throw bad();  // the exponent is required
    const int power = std::stoi(text.substr(at + 1));
    if (taken == 0) throw bad();  // zero: write it as a plain 0.0
    // The value is the taken bits (as a whole number) times 2^(power +
    // pointExponent), its leading bit at taken - 1 above that.
    int leading = taken - 1 + power + pointExponent;
    if (taken < 64) bits <<= 64 - taken;
    if (roundingBit && (sticky || (bits & 1) != 0)) {
        ++bits;
        if (bits == 0) {
            bits = Extended::kIntegerBit;
            ++leading;
        }
    }
    const int biased = leading + Extended::kExponentBias;
    if (biased <= 0 || biased >= Extended::kSpecialExponent) throw bad();
    return Extended::fromParts(false, static_cast<std::uint16_t>(biased), bits);
}
