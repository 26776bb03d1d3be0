// Moves between Extended and the compiler's long double, for tests that
// write their operands as long double literals or use the x87 as the
// oracle. Where long double is the x87 type the bits are copied; where it is
// the 113-bit quad type (aarch64, s390x) every value of at most 64
// significand bits moves exactly, and a literal with more is cut short toward
// zero; where it is the double (32-bit ARM) a long double always moves into
// Extended exactly, and back rounded. Operands that need all 64 bits are
// written as extended literals (extended_literal.h) instead.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>

#include "runtime/extended.h"

// Whether long double is the x87 type, whose bits are Extended's own.
constexpr bool kLongDoubleIsX87 = std::numeric_limits<long double>::digits == 64;

inline Extended fromLongDouble(long double v) {
    if constexpr (kLongDoubleIsX87) {
        std::uint64_t significand = 0;
        std::uint16_t signAndExponent = 0;
        std::memcpy(&significand, &v, sizeof significand);
        std::memcpy(&signAndExponent, reinterpret_cast<const char*>(&v) + sizeof significand, sizeof signAndExponent);
        return Extended::fromParts((signAndExponent & 0x8000) != 0, signAndExponent & 0x7FFF, significand);
    }
    const bool negative = std::signbit(v);
    if (std::isnan(v)) {
        const Extended nan = std::numeric_limits<Extended>::quiet_NaN();
        return negative ? -nan : nan;
    }
    if (std::isinf(v)) return Extended::fromParts(negative, Extended::kSpecialExponent, Extended::kIntegerBit);
    if (v == 0) return Extended::fromParts(negative, 0, 0);
    int exponent = 0;
    const long double fraction = std::frexp(std::fabs(v), &exponent);  // in [1/2, 1)
    auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
    int biased = exponent - 1 + Extended::kExponentBias;
    if (biased <= 0) {
        significand >>= 1 - biased;
        biased = 0;
    }
    return Extended::fromParts(negative, static_cast<std::uint16_t>(biased), significand);
}

inline long double toLongDouble(Extended x) {
    if constexpr (kLongDoubleIsX87) {
        long double v = 0;
        const std::uint64_t significand = x.significand();
        const auto signAndExponent = static_cast<std::uint16_t>((x.negative() ? 0x8000 : 0) | x.biasedExponent());
        std::memcpy(&v, &significand, sizeof significand);
        std::memcpy(reinterpret_cast<char*>(&v) + sizeof significand, &signAndExponent, sizeof signAndExponent);
        return v;
    }
    long double magnitude = 0;
    if (x.isNaN()) {
        magnitude = std::numeric_limits<long double>::quiet_NaN();
    } else if (x.isInfinite()) {
        magnitude = std::numeric_limits<long double>::infinity();
    } else {
        const int biased = x.biasedExponent() == 0 ? 1 : x.biasedExponent();
        magnitude = std::ldexp(static_cast<long double>(x.significand()), biased - Extended::kExponentBias - 63);
    }
    return x.negative() ? -magnitude : magnitude;
}

// For failure messages: the fields, and the value as long double shows it.
inline std::ostream& operator<<(std::ostream& out, Extended x) {
    const auto flags = out.flags();
    out << (x.negative() ? "-" : "+") << std::hex << "0x" << x.biasedExponent() << ":0x" << x.significand();
    out.flags(flags);
    return out << " (" << toLongDouble(x) << ")";
}
