// Storing, rounding to integers, integer division and comparisons, and the
// floating-point environment. Reading and writing numbers are in
// number_scan.cpp and number_format.cpp.
#include "runtime/numbers.h"

#include <bit>
#include <cfenv>
#include <compare>

#include "runtime/compiler.h"
#include "runtime/run_time_error.h"

namespace {
// An overflow, an infinity or a NaN: nothing a single variable may hold.
// An infinity or a NaN converts to one without a fault, so the single's
// own exponent tells them.
Single roundToSingle(Extended value) {
    const Outcome<float> r = toSingle(value);
    constexpr std::uint32_t kSpecialExponent = 0x7F800000;
    if (r.fault != ExtendedFault::none ||
        (std::bit_cast<std::uint32_t>(r.value) & kSpecialExponent) == kSpecialExponent)
        raiseRunTimeError(error_numbers::kOverflow);
    return r.value;
}
}  // namespace

FASTIKAL_OUT_OF_LINE Single storeSingle(Extended value) {
    RUNTIME_SERVICE_ENTRY;
    return roundToSingle(value);
}

// A double widens to extended exactly, so it rounds the same way from there;
// one that a single holds exactly, in the singles' normal range, is that
// single: its fields, moved, without the widening.
FASTIKAL_OUT_OF_LINE Single storeSingle(double value) {
    RUNTIME_SERVICE_ENTRY;
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto biased = static_cast<int>(bits >> 52 & 0x7FF) - 1023 + 127;
    if (biased > 0 && biased < 0xFF && (bits & ((std::uint64_t{1} << 29) - 1)) == 0) {
        const auto single = static_cast<std::uint32_t>((bits >> 63) << 31 | static_cast<std::uint64_t>(biased) << 23 |
                                                       (bits >> 29 & 0x7FFFFF));
        return std::bit_cast<Single>(single);
    }
    return roundToSingle(Extended{value});
}

FASTIKAL_OUT_OF_LINE std::int16_t roundToInteger(Extended value) {
    RUNTIME_SERVICE_ENTRY;
    const Outcome<std::int16_t> r = toInt16(value);
    if (r.fault != ExtendedFault::none) raiseRunTimeError(error_numbers::kOverflow);
    return r.value;
}

FASTIKAL_OUT_OF_LINE std::int32_t roundToLong(Extended value) {
    RUNTIME_SERVICE_ENTRY;
    const Outcome<std::int32_t> r = toInt32(value);
    if (r.fault != ExtendedFault::none) raiseRunTimeError(error_numbers::kOverflow);
    return r.value;
}

FASTIKAL_OUT_OF_LINE Extended integerToNumber(std::int16_t value) {
    RUNTIME_SERVICE_ENTRY;
    return value;
}

FASTIKAL_OUT_OF_LINE Extended longToNumber(std::int32_t value) {
    RUNTIME_SERVICE_ENTRY;
    return value;
}

namespace {
std::uint32_t magnitudeOf(std::int32_t v) {
    return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}
}  // namespace

FASTIKAL_OUT_OF_LINE std::int32_t longQuotient(std::int32_t dividend, std::int32_t divisor) {
    RUNTIME_SERVICE_ENTRY;
    if (divisor == 0) raiseRunTimeError(error_numbers::kDivisionByZero);
    const std::uint32_t q = magnitudeOf(dividend) / magnitudeOf(divisor);
    const bool negative = (dividend < 0) != (divisor < 0);
    // 2^31 fits only as a negative quotient; a positive one would be the
    // processor's divide error.
    if (!negative && q > 0x7FFFFFFFu) raiseRunTimeError(error_numbers::kDivisionByZero);
    return static_cast<std::int32_t>(negative ? 0u - q : q);
}

FASTIKAL_OUT_OF_LINE std::int32_t longRemainder(std::int32_t dividend, std::int32_t divisor) {
    RUNTIME_SERVICE_ENTRY;
    if (divisor == 0) raiseRunTimeError(error_numbers::kDivisionByZero);
    const std::uint32_t r = magnitudeOf(dividend) % magnitudeOf(divisor);
    return static_cast<std::int32_t>(dividend < 0 ? 0u - r : r);
}

FASTIKAL_OUT_OF_LINE Order compareLong(std::int32_t a, std::int32_t b) {
    RUNTIME_SERVICE_ENTRY;
    return a < b ? Order::less : a > b ? Order::greater : Order::equal;
}

FASTIKAL_OUT_OF_LINE Order compareNumbers(Extended a, Extended b) {
    RUNTIME_SERVICE_ENTRY;
    const std::partial_ordering order = a <=> b;
    if (order == std::partial_ordering::unordered) raiseRunTimeError(error_numbers::kOverflow);  // an invalid operation
    return std::is_lt(order) ? Order::less : std::is_gt(order) ? Order::greater : Order::equal;
}

// A single's bits, sign and magnitude, read as a whole number, order as its
// value does; both zeros read as 0.
FASTIKAL_OUT_OF_LINE Order compareSingles(Single a, Single b) {
    RUNTIME_SERVICE_ENTRY;
    const auto orderKey = [](Single x) {
        const auto bits = std::bit_cast<std::uint32_t>(x);
        const std::int64_t magnitude = bits & 0x7FFFFFFF;
        if (magnitude > 0x7F800000) raiseRunTimeError(error_numbers::kOverflow);  // a NaN: an invalid operation
        return (bits >> 31) != 0 ? -magnitude : magnitude;
    };
    const std::int64_t x = orderKey(a);
    const std::int64_t y = orderKey(b);
    return x < y ? Order::less : x > y ? Order::greater : Order::equal;
}

FASTIKAL_OUT_OF_LINE void FloatEnvironment::establish() {
    RUNTIME_SERVICE_ENTRY;
    std::fesetround(FE_TONEAREST);
    std::feclearexcept(FE_ALL_EXCEPT);
}
