// Reading a number: decode exactly into an integer significand and a
// power of ten, then round once. Exactness comes from integer arithmetic, so
// nothing depends on how the hardware would round a chain of decimal steps.
#include <array>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdlib>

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

// The decimal digits of n from `out` on; returns their end. (Not
// std::to_chars: libc++ keeps its integer helpers in its library, which the
// static musl build does not link.)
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
