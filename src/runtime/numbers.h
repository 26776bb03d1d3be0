// Number conversions and the floating-point environment.
//
// Every variable of the program is a single (`float`); expressions are
// evaluated in extended precision (`Extended`, with a 64-bit significand)
// and rounded once, to nearest with ties to even, when stored.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "runtime/extended.h"
#include "runtime/text.h"

using Single = float;

// Reads the leading number of the text (a temporary is consumed) and ignores
// the rest. Raises 6 when the value overflows a double, 13 for a % or &
// suffix on a number that does not fit it.
double parseNumber(TextSource text);
// The same on raw bytes, for callers that hold no text.
double parseNumberBytes(const std::uint8_t* bytes, std::size_t count);

// Stores an expression's value into a single: rounds to nearest, ties to
// even, and raises 6 when the magnitude rounds beyond the largest finite
// single (or the value is not a number).
Single storeSingle(Extended value);
Single storeSingle(double value);

// A blank or "-", then at most 7 significant digits, in point or exponent
// form: 2024 gives " 2024", 0.5 gives " .5", 1E+07 gives " 1E+07". Exact for
// every finite single; an infinity or NaN (which no store lets through)
// raises 6. Allocates nothing but the temporary text.
TempText formatNumber(Single value);
// The same into a buffer of at least kFormattedNumberBytes; returns the count.
constexpr std::size_t kFormattedNumberBytes = 16;
std::size_t formatNumberChars(Single value, char* out);

// Round half to even into a 16- or 32-bit integer; raise 6 when the rounded
// value is out of range or not a number.
std::int16_t roundToInteger(Extended value);
std::int32_t roundToLong(Extended value);

Extended integerToNumber(std::int16_t value);
Extended longToNumber(std::int32_t value);

// Truncating division; the remainder has the dividend's sign. Raise 11 for
// a divisor of 0 (and for the one quotient that does not fit).
std::int32_t longQuotient(std::int32_t dividend, std::int32_t divisor);
std::int32_t longRemainder(std::int32_t dividend, std::int32_t divisor);

Order compareLong(std::int32_t a, std::int32_t b);
// Exact comparison; +0 equals -0. A NaN operand is an invalid operation: 6.
Order compareNumbers(Extended a, Extended b);
// Two singles compare as the extended values they load to; this is that
// comparison without the loading, chosen only when both are singles.
Order compareSingles(Single a, Single b);
template <std::same_as<Single> A, std::same_as<Single> B>
Order compareNumbers(A a, B b) {
    return compareSingles(a, b);
}

// Start-up: the processor rounds to nearest, ties to even, for the few
// double steps that reading a number takes, and every exception stays
// masked: expressions use Extended, which finds its faults itself, so no
// floating-point signal ever arrives.
struct FloatEnvironment {
    static void establish();
};
