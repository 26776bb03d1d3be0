// Reading a number: decode exactly into an integer significand and a
// power of ten, then round once. Exactness comes from integer arithmetic, so
// nothing depends on how the hardware would round a chain of decimal steps.
#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <compare>

#include "runtime/compiler.h"
#include "runtime/extended_powers_of_ten.h"
#include "runtime/numbers.h"
#include "runtime/powers_of_ten.h"
#include "runtime/run_time_error.h"

namespace {

constexpr int kSignificantDigitsRead = 18;
constexpr std::size_t kDecimalFormBytes = 255;
// Large enough that any non-zero significand is beyond the double range.
constexpr int kExponentCap = 100000;

// The bytes of the text as if a zero byte followed them: the end, or a zero
// byte inside, ends whatever is being read.
class ByteCursor {
public:
    ByteCursor(const std::uint8_t* bytes, std::size_t count) noexcept : at_(bytes), end_(bytes + count) {}
    std::uint8_t peek() const noexcept { return at_ < end_ ? *at_ : 0; }
    void advance() noexcept { ++at_; }
    void limitTo(std::size_t count) noexcept {
        if (static_cast<std::size_t>(end_ - at_) > count) end_ = at_ + count;
    }

private:
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

constexpr bool isBlank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
constexpr bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

// The value of a radix digit, or 16 for anything else.
constexpr unsigned digitValue(std::uint8_t c) {
    if (isDigit(c)) return c - '0';
    const std::uint8_t lower = c | 0x20;
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return 16;
}

// What the suffix rule needs to know about the number just read.
struct ReadNumber {
    double value;
    bool wholeAsWritten;  // digits, and neither a point nor an exponent letter
};

// "%" and "&" demand a whole number of their width; "#", "!" and anything
// else leave the value as it is.
void checkTypeSuffix(std::uint8_t suffix, const ReadNumber& number) {
    if (suffix == '%') {
        if (!number.wholeAsWritten || !(number.value >= -32768.0 && number.value <= 32767.0))
            raiseRunTimeError(error_numbers::kTypeMismatch);
    } else if (suffix == '&') {
        if (!number.wholeAsWritten || !(number.value >= -2147483648.0 && number.value <= 2147483647.0))
            raiseRunTimeError(error_numbers::kTypeMismatch);
    }
}

constexpr std::array<double, 23> kExactPowersOfTen = [] {
    std::array<double, 23> t{};
    t[0] = 1.0;
    for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10.0;
    return t;
}();

// significand × 10^scale by at most three extended roundings, each within
// 2^-64 of the value, so the result is within 3 units of its 64-bit last
// place. The scale must lie in [-348, 335], where the coarse powers reach.
Extended approximately(std::uint64_t significand, int scale) {
    const int coarse = (scale >= 0 ? scale : scale - (kCoarsePowerStep - 1)) / kCoarsePowerStep;  // floor
    const int fine = scale - coarse * kCoarsePowerStep;
    // Neither product can overflow or fail: both stay far inside the range.
    // The first is exact as a whole number when it fits in 64 bits, and a
    // factor of 1 changes nothing.
    Extended x;
    if (const WideProduct whole = wideProduct(significand, kPowersOfTen[fine % 20]); fine < 20 && whole.high == 0) {
        x = Extended::fromUnsigned(whole.low);
    } else {
        x = productOf(Extended::fromUnsigned(significand), kExtendedPowersOfTen[fine]).value;
    }
    if (coarse != 0) x = productOf(x, kCoarsePowersOfTen[coarse - kCoarsePowerFirst]).value;
    return x;
}

// Whether rounding that approximation to double gives the value's own
// rounding: it does unless it lies within its 3 units of a halfway point
// between two doubles (the 11 bits below a double's last place near
// 0x400), or the value lies near the ends of the normal double range
// (10^-307 to 10^307 is safe), where the denormals' wider spacing or the
// overflow threshold come in.
bool roundsAlike(Extended approximation, int decimalPlaces) {
    if (decimalPlaces < -306 || decimalPlaces > 307) return false;
    const unsigned belowDouble = static_cast<unsigned>(approximation.significand() & 0x7FF);
    return belowDouble < 0x400 - 3 || belowDouble > 0x400 + 3;
}

// A whole number in 64-bit limbs, the lowest first, for the one exact
// comparison. Fourteen limbs hold the larger side of any comparison the
// reader makes, with a limb to spare for a shift: at most about
// (2^54 - 1) × 5^348, under 2^863, the halfway point above a denormal
// weighed against 18 digits × 10^-348.
class ExactWhole {
public:
    explicit ExactWhole(std::uint64_t n) noexcept : limbs_{n}, used_(n != 0 ? 1 : 0) {}

    void multiplyByPowerOfFive(int n) noexcept {
        constexpr int kStep = 27;  // 5^27 is the largest power of five in 64 bits
        for (; n > 0; n -= kStep) multiplyBy(kPowersOfFive[std::min(n, kStep)]);
    }

    void shiftLeft(int bits) noexcept {
        if (used_ == 0) return;
        const int whole = bits / 64;
        const int part = bits % 64;
        limbs_[used_ + whole] = 0;
        for (int i = used_ - 1; i >= 0; --i) {
            const std::uint64_t limb = limbs_[i];
            if (part == 0) {
                limbs_[i + whole] = limb;
            } else {
                limbs_[i + whole + 1] |= limb >> (64 - part);
                limbs_[i + whole] = limb << part;
            }
        }
        for (int i = 0; i < whole; ++i) limbs_[i] = 0;
        used_ += whole + 1;
        if (limbs_[used_ - 1] == 0) --used_;
    }

    friend std::strong_ordering operator<=>(const ExactWhole& a, const ExactWhole& b) noexcept {
        if (a.used_ != b.used_) return a.used_ <=> b.used_;
        for (int i = a.used_ - 1; i >= 0; --i) {
            if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] <=> b.limbs_[i];
        }
        return std::strong_ordering::equal;
    }

private:
    static constexpr int kLimbs = 15;  // 960 bits
    static constexpr std::array<std::uint64_t, 28> kPowersOfFive = [] {
        std::array<std::uint64_t, 28> t{};
        t[0] = 1;
        for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 5;
        return t;
    }();

    void multiplyBy(std::uint64_t factor) noexcept {
        std::uint64_t carry = 0;
        for (int i = 0; i < used_; ++i) {
            const WideProduct p = wideProduct(limbs_[i], factor);
            limbs_[i] = p.low + carry;
            carry = p.high + (limbs_[i] < p.low);
        }
        if (carry != 0) limbs_[used_++] = carry;
    }

    std::array<std::uint64_t, kLimbs> limbs_;
    int used_;
};

constexpr std::uint64_t kFractionBits = 52;
constexpr std::uint64_t kInfinityBits = std::uint64_t{0x7FF} << kFractionBits;
constexpr std::uint64_t kLargestBits = kInfinityBits - 1;

// significand × 10^scale against the halfway point between the finite,
// non-negative double with these bits and the next one up, exactly.
std::strong_ordering againstHalfwayAbove(std::uint64_t significand, int scale, std::uint64_t bits) {
    // The double is k × 2^e, the halfway point (2k + 1) × 2^(e-1).
    const std::uint64_t field = bits >> kFractionBits;
    const std::uint64_t fraction = bits & ((std::uint64_t{1} << kFractionBits) - 1);
    const std::uint64_t k = field == 0 ? fraction : fraction | std::uint64_t{1} << kFractionBits;
    const int e = field == 0 ? -1074 : static_cast<int>(field) - 1075;
    // Both sides times 2^-min(scale, e-1) × 5^-min(scale, 0): whole numbers.
    ExactWhole value(significand);
    ExactWhole halfway(2 * k + 1);
    if (scale >= 0) {
        value.multiplyByPowerOfFive(scale);
    } else {
        halfway.multiplyByPowerOfFive(-scale);
    }
    if (const int twos = scale - (e - 1); twos >= 0) {
        value.shiftLeft(twos);
    } else {
        halfway.shiftLeft(-twos);
    }
    return value <=> halfway;
}

// The double nearest significand × 10^scale (ties to even) from an
// approximation within 3 units of its 64-bit last place. Halfway points
// lie at least 2^11 such units apart, so only the one nearest the
// approximation can lie between it and the value: one exact comparison
// with that point decides.
double exactlyRounded(std::uint64_t significand, int scale, Extended approximation) {
    const Outcome<double> rounded = toDouble(approximation);
    // The double just below that halfway point.
    std::uint64_t bits = kLargestBits;
    if (rounded.fault != ExtendedFault::overflow) {
        bits = std::bit_cast<std::uint64_t>(rounded.value);
        if (approximation < Extended{rounded.value}) --bits;
    }
    const std::strong_ordering order = againstHalfwayAbove(significand, scale, bits);
    if (std::is_gt(order) || (std::is_eq(order) && (bits & 1) != 0)) ++bits;
    if (bits == kInfinityBits) raiseRunTimeError(error_numbers::kOverflow);
    return std::bit_cast<double>(bits);
}

// significand × 10^scale rounded once to double, to nearest with ties to even.
// The significand has `digits` digits (1 to 18).
double decimalToDouble(std::uint64_t significand, int digits, int scale) {
#if FLT_EVAL_METHOD == 0 || FLT_EVAL_METHOD == 1
    // Both factors are exact doubles, so the one multiplication or division
    // is the only rounding (where double steps are not widened first).
    if (significand <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
        const double m = static_cast<double>(significand);
        return scale >= 0 ? m * kExactPowersOfTen[scale] : m / kExactPowersOfTen[-scale];
    }
#endif
    const int decimalPlaces = digits + scale;  // the value lies in [10^(places-1), 10^places)
    if (decimalPlaces > 310) raiseRunTimeError(error_numbers::kOverflow);
    if (decimalPlaces < -330) return 0.0;
    const Extended x = approximately(significand, scale);
    if (roundsAlike(x, decimalPlaces)) return toDouble(x).value;
    return exactlyRounded(significand, scale, x);
}

// Blanks are skipped anywhere; letters in either case.
ReadNumber readDecimal(ByteCursor& in) {
    in.limitTo(kDecimalFormBytes);
    const auto skipBlanks = [&in] {
        while (isBlank(in.peek())) in.advance();
    };

    skipBlanks();
    bool negative = false;
    if (in.peek() == '+' || in.peek() == '-') {
        negative = in.peek() == '-';
        in.advance();
    }

    std::uint64_t significand = 0;
    int kept = 0;   // significant digits in the significand
    int scale = 0;  // the power of ten of its last digit
    bool anyDigit = false;
    int point = 0;  // 1 after the point
    for (;; in.advance()) {
        const std::uint8_t c = in.peek();
        const unsigned d = c - static_cast<unsigned>('0');
        if (d < 10) {
            anyDigit = true;
            if (kept < kSignificantDigitsRead) {
                significand = significand * 10 + d;
                kept += significand != 0;  // leading zeros are not significant
                scale -= point;
            } else {
                scale += 1 - point;  // an ignored digit still counts for the magnitude
            }
        } else if (isBlank(c)) {
            continue;
        } else if (c == '.' && point == 0) {
            point = 1;
        } else {
            break;  // a second point ends the number too
        }
    }

    bool exponentLetter = false;
    const std::uint8_t letter = in.peek() | 0x20;
    if (letter == 'e' || letter == 'd') {
        exponentLetter = true;
        in.advance();
        skipBlanks();
        bool exponentNegative = false;
        if (in.peek() == '+' || in.peek() == '-') {
            exponentNegative = in.peek() == '-';
            in.advance();
        }
        int exponent = 0;
        for (;;) {
            skipBlanks();
            if (!isDigit(in.peek())) break;
            exponent = std::min(exponent * 10 + (in.peek() - '0'), kExponentCap);
            in.advance();
        }
        scale += exponentNegative ? -exponent : exponent;
    }

    ReadNumber number{0.0, anyDigit && point == 0 && !exponentLetter};
    if (significand != 0) {
        const double magnitude = decimalToDouble(significand, kept, scale);
        number.value = negative ? -magnitude : magnitude;
    }
    return number;
}

// "&H" hexadecimal, "&O" octal, "&" and anything else octal from that
// character on. No blanks are skipped here.
ReadNumber readRadix(ByteCursor& in) {
    in.advance();  // the "&"
    unsigned radix = 8;
    const std::uint8_t marker = in.peek() | 0x20;
    if (marker == 'h') {
        radix = 16;
        in.advance();
    } else if (marker == 'o') {
        in.advance();
    }
    bool negative = false;
    if (in.peek() == '+' || in.peek() == '-') {
        negative = in.peek() == '-';
        in.advance();
    }
    std::uint32_t pattern = 0;  // digits beyond 32 bits wrap
    bool anyDigit = false;
    for (unsigned d; (d = digitValue(in.peek())) < radix; in.advance()) {
        pattern = pattern * radix + d;
        anyDigit = true;
    }
    // A 16-bit pattern unless it needs more bits or a "&" asks for 32.
    const bool longForm = pattern >= 65536 || in.peek() == '&';
    const double value = longForm ? static_cast<std::int32_t>(pattern) : static_cast<std::int16_t>(pattern);
    return {negative ? -value : value, anyDigit};
}

double readNumber(const std::uint8_t* bytes, std::size_t count) {
    // Up to nine digits alone or before a dash, as a date's parts are, make
    // the whole number they spell, as the general reader below would make
    // it: no blank, point, exponent or suffix can follow.
    std::uint32_t whole = 0;
    std::size_t n = 0;
    for (unsigned d; n < count && n < 9 && (d = bytes[n] - unsigned{'0'}) < 10; ++n) whole = whole * 10 + d;
    if (n > 0 && (n == count || bytes[n] == '-')) return whole;

    ByteCursor in(bytes, count);
    while (in.peek() == ' ' || in.peek() == '\t' || in.peek() == '\n') in.advance();
    const ReadNumber number = in.peek() == '&' ? readRadix(in) : readDecimal(in);
    checkTypeSuffix(in.peek(), number);
    return number.value;
}

}  // namespace

FASTIKAL_OUT_OF_LINE double parseNumberBytes(const std::uint8_t* bytes, std::size_t count) {
    RUNTIME_SERVICE_ENTRY;
    return readNumber(bytes, count);
}

FASTIKAL_OUT_OF_LINE double parseNumber(TextSource text) {
    RUNTIME_SERVICE_ENTRY;
    const double value = readNumber(text.bytes(), text.length());
    text.consume();
    return value;
}
