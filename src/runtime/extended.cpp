// Each operation unpacks its operands into sign, exponent and a normalised
// 64-bit significand, computes the exact result or enough of it (the bits
// that decide the rounding, and whether anything below them is non-zero),
// and hands it to one rounding step that packs the result.
#include "runtime/extended.h"

#include <algorithm>
#include <utility>

#include "runtime/compiler.h"
#include "runtime/run_time_error.h"

static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<float>::is_iec559,
              "single and double are the IEEE formats");

namespace {

constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;  // of the last place, in the bits below it
constexpr int kMinimumExponent = 1 - Extended::kExponentBias;

// A finite non-zero value: significand × 2^(exponent - 63), the significand
// with its top bit set.
struct Unpacked {
    bool negative;
    int exponent;
    std::uint64_t significand;
};

// Neither zero, denormal, infinite nor NaN.
constexpr bool isNormal(Extended x) {
    return static_cast<unsigned>(x.biasedExponent() - 1) < Extended::kSpecialExponent - 1u;
}

Unpacked unpack(Extended x) {
    const std::uint16_t biased = x.biasedExponent();
    if (biased != 0) return {x.negative(), biased - Extended::kExponentBias, x.significand()};
    const int zeros = std::countl_zero(x.significand());
    return {x.negative(), kMinimumExponent - zeros, x.significand() << zeros};
}

constexpr Extended infinity(bool negative) {
    return Extended::fromParts(negative, Extended::kSpecialExponent, Extended::kIntegerBit);
}

// What the x87 gives for an invalid operation.
constexpr Outcome<Extended> kInvalid = {
    Extended::fromParts(true, Extended::kSpecialExponent, Extended::kIntegerBit | Extended::kIntegerBit >> 1),
    ExtendedFault::invalid};

// high:low shifted right by `count`, every bit shifted out kept as the
// lowest bit of low, so that what lies below the rounding bit stays known.
void shiftRightSticky(std::uint64_t& high, std::uint64_t& low, int count) {
    if (count == 0) return;
    if (count < 64) {
        const bool lost = (low << (64 - count)) != 0;
        low = (low >> count) | (high << (64 - count)) | static_cast<std::uint64_t>(lost);
        high >>= count;
    } else if (count < 128) {
        const bool lost = low != 0 || (count > 64 && (high << (128 - count)) != 0);
        low = (count == 64 ? high : high >> (count - 64)) | static_cast<std::uint64_t>(lost);
        high = 0;
    } else {
        low = static_cast<std::uint64_t>((high | low) != 0);
        high = 0;
    }
}

// Rounds significand.below × 2^(exponent - 63) to nearest, ties to even,
// and packs it; `below` holds the bits under the last place, its top bit
// worth half of it. The significand has its top bit set.
Outcome<Extended> roundAndPack(bool negative, int exponent, std::uint64_t significand, std::uint64_t below) {
    int biased = exponent + Extended::kExponentBias;
    if (biased >= Extended::kSpecialExponent) return {infinity(negative), ExtendedFault::overflow};
    if (biased <= 0) {
        // A denormal: the last place is that of the smallest exponent.
        shiftRightSticky(significand, below, std::min(1 - biased, 128));
        biased = 0;
    }
    if (below > kHalf || (below == kHalf && (significand & 1) != 0)) {
        ++significand;
        if (significand == 0) {  // carried out of the top
            significand = Extended::kIntegerBit;
            ++biased;
        } else if (biased == 0 && significand == Extended::kIntegerBit) {
            biased = 1;  // a denormal rounded up to the smallest normal
        }
    }
    if (biased >= Extended::kSpecialExponent) return {infinity(negative), ExtendedFault::overflow};
    return {Extended::fromParts(negative, static_cast<std::uint16_t>(biased), significand), ExtendedFault::none};
}

// Normalises high:low (not both zero) and rounds it; the value is
// high.low × 2^(exponent - 63).
Outcome<Extended> normaliseAndPack(bool negative, int exponent, std::uint64_t high, std::uint64_t low) {
    if (high == 0) {
        high = low;
        low = 0;
        exponent -= 64;
    }
    const int zeros = std::countl_zero(high);
    if (zeros != 0) {
        high = (high << zeros) | (low >> (64 - zeros));
        low <<= zeros;
        exponent -= zeros;
    }
    return roundAndPack(negative, exponent, high, low);
}

// x (of sign `negative`) as a whole number, when it is one of magnitude
// 1 to 2^62 - 1 with its integer bit set: the counts, days and years that
// most sums are made of.
bool isSmallWhole(Extended x, bool negative, std::int64_t& value) {
    const int exponent = x.biasedExponent() - Extended::kExponentBias;  // of the integer bit
    if (exponent < 0 || exponent > 61 || (x.significand() & Extended::kIntegerBit) == 0) return false;
    if (x.significand() << 1 << exponent != 0) return false;  // a fraction
    const auto magnitude = static_cast<std::int64_t>(x.significand() >> (63 - exponent));
    value = negative ? -magnitude : magnitude;
    return true;
}

// The whole number of this sign and magnitude, exactly (64 bits fit).
Extended signedWhole(bool negative, std::uint64_t magnitude) {
    const Extended m = Extended::fromUnsigned(magnitude);
    return Extended::fromParts(negative, m.biasedExponent(), m.significand());
}

std::uint64_t magnitudeOf(std::int64_t v) {
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// The sum of two values whose signs are `negativeA` and `negativeB` after
// any negation of a subtrahend.
Outcome<Extended> addSigned(Extended a, bool negativeA, Extended b, bool negativeB) {
    // Two whole numbers below 2^62 add exactly in 64-bit integers, and any
    // sum below 2^63 fits the significand: the same value the unpacking
    // below gives, without it. An exact zero is +0, as below.
    std::int64_t wholeA = 0;
    std::int64_t wholeB = 0;
    if (isSmallWhole(a, negativeA, wholeA) && isSmallWhole(b, negativeB, wholeB)) {
        const std::int64_t sum = wholeA + wholeB;
        return {signedWhole(sum < 0, magnitudeOf(sum)), ExtendedFault::none};
    }
    if (a.isNaN() || b.isNaN()) return kInvalid;
    if (a.isInfinite() || b.isInfinite()) {
        if (a.isInfinite() && b.isInfinite() && negativeA != negativeB) return kInvalid;
        return {infinity(a.isInfinite() ? negativeA : negativeB), ExtendedFault::none};
    }
    if (a.isZero() && b.isZero()) return {Extended::fromParts(negativeA && negativeB, 0, 0), ExtendedFault::none};
    if (b.isZero()) return {Extended::fromParts(negativeA, a.biasedExponent(), a.significand()), ExtendedFault::none};
    if (a.isZero()) return {Extended::fromParts(negativeB, b.biasedExponent(), b.significand()), ExtendedFault::none};

    Unpacked x = unpack(a);
    Unpacked y = unpack(b);
    x.negative = negativeA;
    y.negative = negativeB;
    // x is the larger in magnitude.
    if (x.exponent < y.exponent || (x.exponent == y.exponent && x.significand < y.significand)) std::swap(x, y);
    std::uint64_t yHigh = y.significand;
    std::uint64_t yLow = 0;
    shiftRightSticky(yHigh, yLow, std::min(x.exponent - y.exponent, 128));

    if (x.negative == y.negative) {
        std::uint64_t high = x.significand + yHigh;
        std::uint64_t low = yLow;
        int exponent = x.exponent;
        if (high < yHigh) {  // a carry out of the top: one place more
            shiftRightSticky(high, low, 1);
            high |= Extended::kIntegerBit;
            ++exponent;
        }
        return roundAndPack(x.negative, exponent, high, low);
    }
    const std::uint64_t low = 0 - yLow;
    const std::uint64_t high = x.significand - yHigh - static_cast<std::uint64_t>(yLow != 0);
    if (high == 0 && low == 0) return {Extended{}, ExtendedFault::none};  // an exact zero is +0
    return normaliseAndPack(x.negative, x.exponent, high, low);
}

// (high × 2^64 + low) / divisor for a divisor with its top bit set and
// high below it, so that the quotient fits in 64 bits; leaves the remainder.
// Two 32-bit quotient digits, each estimated from the divisor's top half by
// a 64-bit division and corrected at most twice (Knuth's algorithm D).
std::uint64_t divideWide(std::uint64_t high, std::uint64_t low, std::uint64_t divisor, std::uint64_t& remainder) {
    constexpr std::uint64_t kDigit = std::uint64_t{1} << 32;
    const std::uint64_t divisorHigh = divisor >> 32;
    const std::uint64_t divisorLow = divisor & 0xFFFFFFFFu;
    const auto quotientDigit = [&](std::uint64_t top, std::uint64_t next) {
        std::uint64_t q = top / divisorHigh;
        std::uint64_t rest = top - q * divisorHigh;
        while (q >= kDigit || q * divisorLow > (rest << 32 | next)) {
            --q;
            rest += divisorHigh;
            if (rest >= kDigit) break;
        }
        return q;
    };
    const std::uint64_t lowHigh = low >> 32;
    const std::uint64_t lowLow = low & 0xFFFFFFFFu;
    const std::uint64_t q1 = quotientDigit(high, lowHigh);
    const std::uint64_t middle = (high << 32 | lowHigh) - q1 * divisor;
    const std::uint64_t q0 = quotientDigit(middle, lowLow);
    remainder = (middle << 32 | lowLow) - q0 * divisor;
    return q1 << 32 | q0;
}

// Which whole number a rounding to a whole number picks.
enum class WholeRounding : std::uint8_t { nearestEven, towardZero };

Outcome<Extended> toWhole(Extended a, WholeRounding rounding) {
    if (a.isNaN()) return kInvalid;
    const std::uint16_t biased = a.biasedExponent();
    if (a.isInfinite() || a.isZero() || biased >= Extended::kExponentBias + 63) return {a, ExtendedFault::none};
    const Extended zero = Extended::fromParts(a.negative(), 0, 0);
    if (biased < Extended::kExponentBias - 1) return {zero, ExtendedFault::none};  // below one half
    if (biased == Extended::kExponentBias - 1) {                                   // one half up to one
        const bool up = rounding == WholeRounding::nearestEven && a.significand() != Extended::kIntegerBit;
        return {up ? Extended::fromParts(a.negative(), Extended::kExponentBias, Extended::kIntegerBit) : zero,
                ExtendedFault::none};
    }
    const int fractionBits = Extended::kExponentBias + 63 - biased;  // 1 to 63
    const std::uint64_t unit = std::uint64_t{1} << fractionBits;
    const std::uint64_t fraction = a.significand() & (unit - 1);
    std::uint64_t whole = a.significand() - fraction;
    const std::uint64_t half = unit >> 1;
    if (rounding == WholeRounding::nearestEven && (fraction > half || (fraction == half && (whole & unit) != 0))) {
        whole += unit;
        if (whole == 0) {
            return {Extended::fromParts(a.negative(), static_cast<std::uint16_t>(biased + 1), Extended::kIntegerBit),
                    ExtendedFault::none};
        }
    }
    return {Extended::fromParts(a.negative(), biased, whole), ExtendedFault::none};
}

// The bits of the IEEE format with `fractionBits` and `exponentBits`.
template <int fractionBits, int exponentBits>
Outcome<std::uint64_t> toBinary(Extended a) {
    constexpr int kBias = (1 << (exponentBits - 1)) - 1;
    constexpr std::uint64_t kSpecial = (std::uint64_t{1} << exponentBits) - 1;
    constexpr int kDropped = 63 - fractionBits;  // significand bits below the format's last place
    const std::uint64_t sign = static_cast<std::uint64_t>(a.negative()) << (fractionBits + exponentBits);
    // A normal value of the format's range whose significand ends within
    // the format's fraction converts without rounding: its fields, moved.
    const int exactBiased = a.biasedExponent() - Extended::kExponentBias + kBias;
    if (exactBiased > 0 && exactBiased < static_cast<int>(kSpecial) && (a.significand() & Extended::kIntegerBit) != 0 &&
        a.significand() << (fractionBits + 1) == 0) {
        constexpr std::uint64_t kFraction = (std::uint64_t{1} << fractionBits) - 1;
        return {
            sign | static_cast<std::uint64_t>(exactBiased) << fractionBits | (a.significand() >> kDropped & kFraction),
            ExtendedFault::none};
    }
    if (a.isNaN() || a.isInfinite()) {
        const std::uint64_t payload = (a.significand() & ~Extended::kIntegerBit) >> kDropped;
        return {sign | kSpecial << fractionBits | payload, ExtendedFault::none};
    }
    if (a.isZero()) return {sign, ExtendedFault::none};
    const Unpacked x = unpack(a);
    const int biased = x.exponent + kBias;
    const std::uint64_t overflowed = sign | kSpecial << fractionBits;
    if (biased >= static_cast<int>(kSpecial)) return {overflowed, ExtendedFault::overflow};
    // The significand shifted to the format's last place, the rest below it;
    // a denormal's last place is that of the smallest exponent.
    std::uint64_t kept = x.significand >> kDropped;
    std::uint64_t below = x.significand << (64 - kDropped);
    if (biased <= 0) {
        kept = x.significand;
        below = 0;
        shiftRightSticky(kept, below, std::min(kDropped + 1 - biased, 128));
    }
    if (below > kHalf || (below == kHalf && (kept & 1) != 0)) ++kept;
    // A normal value's exponent field sits just above its integer bit, so a
    // carry out of the significand, or a denormal rounded up to the smallest
    // normal, lands in it by itself.
    const std::uint64_t magnitude =
        biased <= 0 ? kept : (static_cast<std::uint64_t>(biased - 1) << fractionBits) + kept;
    if (magnitude >> fractionBits >= kSpecial) return {overflowed, ExtendedFault::overflow};
    return {sign | magnitude, ExtendedFault::none};
}

template <typename Integer>
Outcome<Integer> toInteger(Extended a) {
    constexpr Outcome<Integer> kOutOfRange = {std::numeric_limits<Integer>::min(), ExtendedFault::invalid};
    constexpr int kValueBits = std::numeric_limits<Integer>::digits;  // 15 or 31
    // A whole number of 1 to 2^kValueBits - 1 in magnitude needs no
    // rounding and fits whatever its sign.
    std::int64_t small = 0;
    if (isSmallWhole(a, a.negative(), small) && a.biasedExponent() < Extended::kExponentBias + kValueBits) {
        return {static_cast<Integer>(small), ExtendedFault::none};
    }
    const Outcome<Extended> whole = nearestWhole(a);
    const Extended r = whole.value;
    if (whole.fault != ExtendedFault::none || r.isInfinite()) return kOutOfRange;
    if (r.isZero()) return {0, ExtendedFault::none};
    const int exponent = r.biasedExponent() - Extended::kExponentBias;
    if (exponent > kValueBits) return kOutOfRange;
    const std::uint64_t magnitude = r.significand() >> (63 - exponent);
    const std::uint64_t limit = (std::uint64_t{1} << kValueBits) - (r.negative() ? 0 : 1);
    if (magnitude > limit) return kOutOfRange;
    const std::int64_t value =
        r.negative() ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return {static_cast<Integer>(value), ExtendedFault::none};
}

Extended checked(const Outcome<Extended>& r) {
    switch (r.fault) {
        case ExtendedFault::none:
            return r.value;
        case ExtendedFault::divisionByZero:
            raiseRunTimeError(error_numbers::kDivisionByZero);
        case ExtendedFault::invalid:
        case ExtendedFault::overflow:
            break;
    }
    raiseRunTimeError(error_numbers::kOverflow);
}

}  // namespace

Outcome<Extended> sumOf(Extended a, Extended b) noexcept { return addSigned(a, a.negative(), b, b.negative()); }

Outcome<Extended> differenceOf(Extended a, Extended b) noexcept { return addSigned(a, a.negative(), b, !b.negative()); }

Outcome<Extended> productOf(Extended a, Extended b) noexcept {
    const bool negative = a.negative() != b.negative();
    if (isNormal(a) && isNormal(b)) {  // the common case, without the unpacking
        const WideProduct p = wideProduct(a.significand(), b.significand());
        const int exponent = a.biasedExponent() + b.biasedExponent() - 2 * Extended::kExponentBias + 1;
        if ((p.high >> 63) != 0) return roundAndPack(negative, exponent, p.high, p.low);
        return roundAndPack(negative, exponent - 1, p.high << 1 | p.low >> 63, p.low << 1);
    }
    if (a.isNaN() || b.isNaN()) return kInvalid;
    if (a.isInfinite() || b.isInfinite()) {
        if (a.isZero() || b.isZero()) return kInvalid;
        return {infinity(negative), ExtendedFault::none};
    }
    if (a.isZero() || b.isZero()) return {Extended::fromParts(negative, 0, 0), ExtendedFault::none};
    const Unpacked x = unpack(a);
    const Unpacked y = unpack(b);
    // (x × 2^-63)(y × 2^-63) lies in [1, 4).
    const WideProduct p = wideProduct(x.significand, y.significand);
    return normaliseAndPack(negative, x.exponent + y.exponent + 1, p.high, p.low);
}

Outcome<Extended> quotientOf(Extended a, Extended b) noexcept {
    if (a.isNaN() || b.isNaN()) return kInvalid;
    const bool negative = a.negative() != b.negative();
    if (a.isInfinite()) {
        if (b.isInfinite()) return kInvalid;
        return {infinity(negative), ExtendedFault::none};
    }
    if (b.isInfinite()) return {Extended::fromParts(negative, 0, 0), ExtendedFault::none};
    if (b.isZero()) {
        if (a.isZero()) return kInvalid;
        return {infinity(negative), ExtendedFault::divisionByZero};
    }
    if (a.isZero()) return {Extended::fromParts(negative, 0, 0), ExtendedFault::none};

    const Unpacked x = unpack(a);
    const Unpacked y = unpack(b);
    // 64 quotient bits from the top, then the next 64 as the bits below the
    // last place, with whatever remains kept in their lowest bit.
    const bool atLeastOne = x.significand >= y.significand;
    const int exponent = x.exponent - y.exponent - (atLeastOne ? 0 : 1);
    std::uint64_t remainder = 0;
    const std::uint64_t quotient = atLeastOne
                                       ? divideWide(x.significand >> 1, x.significand << 63, y.significand, remainder)
                                       : divideWide(x.significand, 0, y.significand, remainder);
    const std::uint64_t below = divideWide(remainder, 0, y.significand, remainder);
    return roundAndPack(negative, exponent, quotient, below | static_cast<std::uint64_t>(remainder != 0));
}

Outcome<Extended> remainderOf(Extended a, Extended b) noexcept {
    // Whole numbers below 2^62 (a day's last digits) divide in integers;
    // the remainder is exact either way and keeps the sign of a, a zero
    // one too.
    std::int64_t wholeA = 0;
    std::int64_t wholeB = 0;
    if (isSmallWhole(a, a.negative(), wholeA) && isSmallWhole(b, b.negative(), wholeB)) {
        return {signedWhole(a.negative(), magnitudeOf(wholeA % wholeB)), ExtendedFault::none};
    }
    if (a.isNaN() || b.isNaN() || a.isInfinite() || b.isZero()) return kInvalid;
    if (a.isZero() || b.isInfinite()) return {a, ExtendedFault::none};
    const Unpacked x = unpack(a);
    const Unpacked y = unpack(b);
    if (x.exponent < y.exponent) return {a, ExtendedFault::none};
    // x.significand × 2^(difference) modulo y.significand, up to 64
    // doublings a step; the result is a multiple of b's last place, so it
    // is exact.
    std::uint64_t r = x.significand >= y.significand ? x.significand - y.significand : x.significand;
    for (int left = x.exponent - y.exponent; left > 0;) {
        const int step = std::min(left, 64);
        const std::uint64_t high = step == 64 ? r : r >> (64 - step);
        const std::uint64_t low = step == 64 ? 0 : r << step;
        divideWide(high, low, y.significand, r);
        left -= step;
    }
    if (r == 0) return {Extended::fromParts(a.negative(), 0, 0), ExtendedFault::none};
    return normaliseAndPack(a.negative(), y.exponent, r, 0);
}

Outcome<Extended> nearestWhole(Extended a) noexcept { return toWhole(a, WholeRounding::nearestEven); }
Outcome<Extended> truncatedWhole(Extended a) noexcept { return toWhole(a, WholeRounding::towardZero); }

Outcome<float> toSingle(Extended a) noexcept {
    const Outcome<std::uint64_t> r = toBinary<23, 8>(a);
    return {std::bit_cast<float>(static_cast<std::uint32_t>(r.value)), r.fault};
}

Outcome<double> toDouble(Extended a) noexcept {
    const Outcome<std::uint64_t> r = toBinary<52, 11>(a);
    return {std::bit_cast<double>(r.value), r.fault};
}

Outcome<std::int16_t> toInt16(Extended a) noexcept { return toInteger<std::int16_t>(a); }
Outcome<std::int32_t> toInt32(Extended a) noexcept { return toInteger<std::int32_t>(a); }

FASTIKAL_OUT_OF_LINE Extended operator+(Extended a, Extended b) {
    RUNTIME_SERVICE_ENTRY;
    return checked(sumOf(a, b));
}

FASTIKAL_OUT_OF_LINE Extended operator-(Extended a, Extended b) {
    RUNTIME_SERVICE_ENTRY;
    return checked(differenceOf(a, b));
}

FASTIKAL_OUT_OF_LINE Extended operator*(Extended a, Extended b) {
    RUNTIME_SERVICE_ENTRY;
    return checked(productOf(a, b));
}

FASTIKAL_OUT_OF_LINE Extended operator/(Extended a, Extended b) {
    RUNTIME_SERVICE_ENTRY;
    return checked(quotientOf(a, b));
}

FASTIKAL_OUT_OF_LINE Extended trunc(Extended a) {
    RUNTIME_SERVICE_ENTRY;
    return checked(truncatedWhole(a));
}

FASTIKAL_OUT_OF_LINE Extended nearbyint(Extended a) {
    RUNTIME_SERVICE_ENTRY;
    return checked(nearestWhole(a));
}

FASTIKAL_OUT_OF_LINE Extended fmod(Extended a, Extended b) {
    RUNTIME_SERVICE_ENTRY;
    return checked(remainderOf(a, b));
}
