// Writing a number: the exact decimal value of a single, its leading
// digits rounded once to seven, laid out in point or exponent form. Every
// digit comes from integer arithmetic on the single's bits.
#include <array>
#include <bit>

#include "runtime/compiler.h"
#include "runtime/decimal_digits.h"
#include "runtime/numbers.h"
#include "runtime/powers_of_ten.h"
#include "runtime/run_time_error.h"

namespace {

constexpr int kDigitsFromExactValue = 16;
constexpr int kSignificantDigitsWritten = 7;
constexpr int kExponentFormAbove = 7;  // digits before the point, or |e|

// A decimal value: digits × 10^exponent.
struct Decimal {
    std::uint64_t digits;
    int exponent;
};

// 5^k in three 64-bit words, low word first.
struct Wide192 {
    std::uint64_t word[3];
};

// a × b + carry: returns the low word and leaves the high word in carry.
constexpr std::uint64_t multiplyAdd(std::uint64_t a, std::uint64_t b, std::uint64_t& carry) {
    const WideProduct p = wideProduct(a, b);
    const std::uint64_t low = p.low + carry;
    carry = p.high + static_cast<std::uint64_t>(low < carry);
    return low;
}

constexpr int kPowersOfFive = 64;
constexpr std::array<Wide192, kPowersOfFive> kPowersOfFive192 = [] {
    std::array<Wide192, kPowersOfFive> t{};
    t[0].word[0] = 1;
    for (int k = 1; k < kPowersOfFive; ++k) {
        std::uint64_t carry = 0;
        for (int i = 0; i < 3; ++i) t[k].word[i] = multiplyAdd(t[k - 1].word[i], 5, carry);
    }
    return t;
}();

int digitCount(std::uint64_t n) {
    int d = 1;
    while (d < 20 && n >= kPowersOfTen[d]) ++d;
    return d;
}

// n / divisor, truncated, for a divisor below 2^32: in 32-bit steps, so
// that each partial dividend fits in 64 bits. A constant divisor lets each
// step be a multiplication.
template <std::uint64_t divisor>
WideProduct dividedBy(WideProduct n) {
    static_assert(divisor < (std::uint64_t{1} << 32));
    const std::uint64_t middle = (n.high % divisor) << 32 | n.low >> 32;
    const std::uint64_t bottom = (middle % divisor) << 32 | (n.low & 0xFFFFFFFFu);
    return {n.high / divisor, (middle / divisor) << 32 | bottom / divisor};
}

// floor(m × 5^k / 2^shift) for the sizes that arise below: the product fits
// in 192 bits, shift < 128 and the quotient in 64 bits.
std::uint64_t scaledByFiveShifted(std::uint64_t m, int k, int shift) {
    const Wide192& p = kPowersOfFive192[k];
    std::uint64_t product[3];
    std::uint64_t carry = 0;
    for (int i = 0; i < 3; ++i) product[i] = multiplyAdd(p.word[i], m, carry);
    const int word = shift / 64;
    const int bit = shift % 64;
    std::uint64_t q = product[word] >> bit;
    if (bit != 0) q |= product[word + 1] << (64 - bit);
    return q;
}

// The same for m × 2^binaryExponent, a whole number below 2^128.
Decimal leadingDigitsOfWhole(std::uint64_t m, int binaryExponent) {
    Decimal r{0, 0};
    if (binaryExponent + std::bit_width(m) <= 64) {
        r.digits = m << binaryExponent;
    } else {
        // Cut digits off until it fits in 64 bits; truncations compose.
        WideProduct n = binaryExponent >= 64 ? WideProduct{m << (binaryExponent - 64), 0}
                                             : WideProduct{m >> (64 - binaryExponent), m << binaryExponent};
        // At 2^64 or more there are 20 digits or more, so three can go at
        // once and nine while beyond 2^94, still leaving 17.
        while (n.high != 0) {
            if (n.high >= (std::uint64_t{1} << 30)) {
                n = dividedBy<1000000000>(n);
                r.exponent += 9;
            } else {
                n = dividedBy<1000>(n);
                r.exponent += 3;
            }
        }
        r.digits = n.low;
    }
    if (r.digits < kPowersOfTen[17]) return r;
    const int dropped = digitCount(r.digits) - 17;
    return {r.digits / kPowersOfTen[dropped], r.exponent + dropped};
}

// The leading digits of the exact value of a positive finite single:
// all of them when there are at most 17, otherwise exactly 17, truncated.
Decimal leadingDigits(std::uint32_t bits) {
    const std::uint32_t biased = bits >> 23;
    const std::uint32_t fraction = bits & 0x7FFFFF;
    std::uint64_t m = biased != 0 ? fraction | 0x800000 : fraction;
    int binaryExponent = biased != 0 ? static_cast<int>(biased) - 150 : -149;
    const int zeros = std::countr_zero(m);
    m >>= zeros;
    binaryExponent += zeros;

    if (binaryExponent >= 0) return leadingDigitsOfWhole(m, binaryExponent);

    // m / 2^q is the integer m × 5^q with the point q places from its right.
    // Estimate its digit count d from below, within two: floor(log10) of the
    // lower bound 2^(bits(m)-1) × 5^q, with both logarithms cut short.
    const int q = -binaryExponent;
    const std::uint64_t log10Low = (std::uint64_t{static_cast<unsigned>(std::bit_width(m)) - 1} * 1292913986u +
                                    std::uint64_t{static_cast<unsigned>(q)} * 3002053309u) >>
                                   32;
    const int estimate = static_cast<int>(log10Low) + 1;
    // floor(m × 5^q / 10^drop) = floor(m × 5^(q-drop) / 2^drop); it lies in
    // [10^16, 10^19) because estimate is d, d-1 or d-2; q - drop < 64.
    const int drop = std::max(estimate - 17, 0);
    Decimal r{scaledByFiveShifted(m, q - drop, drop), drop - q};
    while (r.digits >= kPowersOfTen[17]) {
        r.digits /= 10;
        ++r.exponent;
    }
    return r;
}

void removeTrailingZeros(Decimal& d) {
    while (d.digits % 10 == 0) {
        d.digits /= 10;
        ++d.exponent;
    }
}

// The 16 digits rounded half up, then the cut to 7 with its own half-up
// carry (so a value can round up twice).
Decimal significantDigits(std::uint32_t bits) {
    Decimal d = leadingDigits(bits);
    if (d.digits >= kPowersOfTen[kDigitsFromExactValue]) {
        const bool up = d.digits % 10 >= 5;
        d.digits = d.digits / 10 + up;
        ++d.exponent;
    }
    removeTrailingZeros(d);
    const int n = digitCount(d.digits);
    if (n > kSignificantDigitsWritten) {
        const int cut = n - kSignificantDigitsWritten;
        const bool up = d.digits / kPowersOfTen[cut - 1] % 10 >= 5;
        d.digits = d.digits / kPowersOfTen[cut] + up;
        d.exponent += cut;
        removeTrailingZeros(d);  // a carry out of the first digit leaves "1"
    }
    return d;
}

char* writeDigits(char* out, const char* digits, int count) {
    for (int i = 0; i < count; ++i) *out++ = digits[i];
    return out;
}

char* writeZeros(char* out, int count) {
    for (int i = 0; i < count; ++i) *out++ = '0';
    return out;
}

}  // namespace

FASTIKAL_OUT_OF_LINE std::size_t formatNumberChars(Single value, char* out) {
    RUNTIME_SERVICE_ENTRY;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t magnitude = bits & 0x7FFFFFFF;
    if (magnitude >= 0x7F800000) raiseRunTimeError(error_numbers::kOverflow);
    char* p = out;
    *p++ = (bits >> 31) != 0 && magnitude != 0 ? '-' : ' ';
    if (magnitude == 0) {
        *p++ = '0';
        return static_cast<std::size_t>(p - out);
    }

    // A whole number of at most seven digits is written as its digits,
    // which is what the general way below gives it: no rounding, no
    // exponent. Dates and numerals are such numbers, so this is the usual case.
    const std::uint32_t biased = magnitude >> 23;
    if (biased >= 127 && biased <= 150) {
        const std::uint32_t significand = (magnitude & 0x7FFFFF) | 0x800000;
        const std::uint32_t fractionBits = 150 - biased;
        const std::uint32_t whole = significand >> fractionBits;
        if ((significand & ((std::uint32_t{1} << fractionBits) - 1)) == 0 && whole < 10000000) {
            return static_cast<std::size_t>(writeDecimal(p, whole) - out);
        }
    }

    const Decimal d = significantDigits(magnitude);
    char digits[20];  // room for any 64-bit count, though at most 7 are used
    const int n = static_cast<int>(writeDecimal(digits, d.digits) - digits);

    const int e = d.exponent;
    const int before = e + n;  // digits before the point
    if (e > kExponentFormAbove || e < -kExponentFormAbove || before > kExponentFormAbove) {
        *p++ = digits[0];
        if (n > 1) {
            *p++ = '.';
            p = writeDigits(p, digits + 1, n - 1);
        }
        int power = before - 1;
        *p++ = 'E';
        *p++ = power < 0 ? '-' : '+';
        power = power < 0 ? -power : power;
        p = writeDecimal(p, static_cast<std::uint64_t>(power), 2);
    } else if (before <= 0) {
        *p++ = '.';
        p = writeZeros(p, -before);
        p = writeDigits(p, digits, n);
    } else if (n <= before) {
        p = writeDigits(p, digits, n);
        p = writeZeros(p, before - n);
    } else {
        p = writeDigits(p, digits, before);
        *p++ = '.';
        p = writeDigits(p, digits + before, n - before);
    }
    return static_cast<std::size_t>(p - out);
}

FASTIKAL_OUT_OF_LINE TempText formatNumber(Single value) {
    RUNTIME_SERVICE_ENTRY;
    char buffer[kFormattedNumberBytes];
    const std::size_t n = formatNumberChars(value, buffer);
    return temporaryText(std::string_view(buffer, n));
}
