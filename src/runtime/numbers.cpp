// Number conversions in two stages: decode exactly into an integer
// significand and a power of ten, then round once and lay out. Exactness
// comes from integer arithmetic, so nothing depends on how the hardware would
// round a chain of decimal steps.
#include "runtime/numbers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <compare>
#include <cstdlib>

#include "runtime/extended_powers_of_ten.h"
#include "runtime/platform.h"
#include "runtime/run_time_error.h"

namespace {

constexpr std::array<std::uint64_t, 20> kPowersOfTen = [] {
    std::array<std::uint64_t, 20> t{};
    t[0] = 1;
    for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
    return t;
}();

// ---- reading ---------------------------------------------------------------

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
            raiseRunTimeError(errors::kTypeMismatch);
    } else if (suffix == '&') {
        if (!number.wholeAsWritten || !(number.value >= -2147483648.0 && number.value <= 2147483647.0))
            raiseRunTimeError(errors::kTypeMismatch);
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
// place. Rounding it to double is then exact unless it lies that close to a
// halfway point between two doubles (the 11 bits below a double's last
// place near 0x400); those few, and results near the ends of the normal
// double range (10^-307 to 10^307 is safe), are left to the exact reader.
bool nearlyExactToDouble(std::uint64_t significand, int decimalPlaces, int scale, double& out) {
    if (decimalPlaces < -306 || decimalPlaces > 307) return false;
    const int coarse = (scale >= 0 ? scale : scale - (kCoarsePowerStep - 1)) / kCoarsePowerStep;  // floor
    const int fine = scale - coarse * kCoarsePowerStep;
    const int index = coarse - kCoarsePowerFirst;
    if (index < 0 || index >= static_cast<int>(std::size(kCoarsePowersOfTen))) return false;
    // Neither product can overflow or fail: both stay far inside the range.
    // The first is exact as a whole number when it fits in 64 bits, and a
    // factor of 1 changes nothing.
    Extended x;
    if (const WideProduct whole = wideProduct(significand, kPowersOfTen[fine % 20]); fine < 20 && whole.high == 0) {
        x = Extended::fromUnsigned(whole.low);
    } else {
        x = productOf(Extended::fromUnsigned(significand), kExtendedPowersOfTen[fine]).value;
    }
    if (coarse != 0) x = productOf(x, kCoarsePowersOfTen[index]).value;
    const unsigned belowDouble = static_cast<unsigned>(x.significand() & 0x7FF);
    if (belowDouble >= 0x400 - 3 && belowDouble <= 0x400 + 3) return false;
    out = toDouble(x).value;
    return true;
}

// significand × 10^scale rounded once to double, to nearest with ties to even.
// The decimal digits of n from `out` on; returns their end.
char* writeDecimal(char* out, std::uint64_t n) {
    char reversed[20];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (count > 0) *out++ = reversed[--count];
    return out;
}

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
    if (decimalPlaces > 310) raiseRunTimeError(errors::kOverflow);
    if (decimalPlaces < -330) return 0.0;
    if (double value; nearlyExactToDouble(significand, decimalPlaces, scale, value)) return value;

    // The same digits in canonical form, for the C library's reader, which
    // rounds exactly (the program never changes the locale, so the form is
    // the C locale's). It also gives denormals rather than refusing them.
    char canonical[48];
    char* end = writeDecimal(canonical, significand);
    *end++ = 'e';
    if (scale < 0) *end++ = '-';
    end = writeDecimal(end, static_cast<std::uint64_t>(std::abs(scale)));
    *end = '\0';
    const double value = std::strtod(canonical, nullptr);
    if (std::isinf(value)) raiseRunTimeError(errors::kOverflow);
    return value;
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
    ByteCursor in(bytes, count);
    while (in.peek() == ' ' || in.peek() == '\t' || in.peek() == '\n') in.advance();
    const ReadNumber number = in.peek() == '&' ? readRadix(in) : readDecimal(in);
    checkTypeSuffix(in.peek(), number);
    return number.value;
}

// ---- writing ---------------------------------------------------------------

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

namespace {
// An overflow, an infinity or a NaN: nothing a single variable may hold.
Single roundToSingle(Extended value) {
    const Outcome<float> r = toSingle(value);
    if (r.fault != ExtendedFault::none || value.isInfinite() || value.isNaN()) raiseRunTimeError(errors::kOverflow);
    return r.value;
}
}  // namespace

FASTIKAL_OUT_OF_LINE Single storeSingle(Extended value) {
    RUNTIME_SERVICE_ENTRY;
    return roundToSingle(value);
}

// A double widens to extended exactly, so it rounds the same way from there.
FASTIKAL_OUT_OF_LINE Single storeSingle(double value) {
    RUNTIME_SERVICE_ENTRY;
    return roundToSingle(Extended{value});
}

FASTIKAL_OUT_OF_LINE std::size_t formatNumberChars(Single value, char* out) {
    RUNTIME_SERVICE_ENTRY;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t magnitude = bits & 0x7FFFFFFF;
    if (magnitude >= 0x7F800000) raiseRunTimeError(errors::kOverflow);
    char* p = out;
    *p++ = (bits >> 31) != 0 && magnitude != 0 ? '-' : ' ';
    if (magnitude == 0) {
        *p++ = '0';
        return static_cast<std::size_t>(p - out);
    }

    const Decimal d = significantDigits(magnitude);
    char digits[20];  // room for any 64-bit count, though at most 7 are used
    const int n = digitCount(d.digits);
    std::uint64_t rest = d.digits;
    for (int i = n - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    }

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
        if (power >= 100) *p++ = static_cast<char>('0' + power / 100);
        *p++ = static_cast<char>('0' + power / 10 % 10);
        *p++ = static_cast<char>('0' + power % 10);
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

FASTIKAL_OUT_OF_LINE std::int16_t roundToInteger(Extended value) {
    RUNTIME_SERVICE_ENTRY;
    const Outcome<std::int16_t> r = toInt16(value);
    if (r.fault != ExtendedFault::none) raiseRunTimeError(errors::kOverflow);
    return r.value;
}

FASTIKAL_OUT_OF_LINE std::int32_t roundToLong(Extended value) {
    RUNTIME_SERVICE_ENTRY;
    const Outcome<std::int32_t> r = toInt32(value);
    if (r.fault != ExtendedFault::none) raiseRunTimeError(errors::kOverflow);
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
    if (divisor == 0) raiseRunTimeError(errors::kDivisionByZero);
    const std::uint32_t q = magnitudeOf(dividend) / magnitudeOf(divisor);
    const bool negative = (dividend < 0) != (divisor < 0);
    // 2^31 fits only as a negative quotient; a positive one would be the
    // processor's divide error.
    if (!negative && q > 0x7FFFFFFFu) raiseRunTimeError(errors::kDivisionByZero);
    return static_cast<std::int32_t>(negative ? 0u - q : q);
}

FASTIKAL_OUT_OF_LINE std::int32_t longRemainder(std::int32_t dividend, std::int32_t divisor) {
    RUNTIME_SERVICE_ENTRY;
    if (divisor == 0) raiseRunTimeError(errors::kDivisionByZero);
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
    if (order == std::partial_ordering::unordered) raiseRunTimeError(errors::kOverflow);  // an invalid operation
    return std::is_lt(order) ? Order::less : std::is_gt(order) ? Order::greater : Order::equal;
}

// A single's bits, sign and magnitude, read as a whole number, order as its
// value does; both zeros read as 0.
FASTIKAL_OUT_OF_LINE Order compareSingles(Single a, Single b) {
    RUNTIME_SERVICE_ENTRY;
    const auto orderKey = [](Single x) {
        const auto bits = std::bit_cast<std::uint32_t>(x);
        const std::int64_t magnitude = bits & 0x7FFFFFFF;
        if (magnitude > 0x7F800000) raiseRunTimeError(errors::kOverflow);  // a NaN: an invalid operation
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
