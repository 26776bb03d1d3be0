// Number conversions: reading, writing, storing, integer rounding and
// division, comparisons and the floating-point environment.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "extended_literal.h"
#include "long_double_bridge.h"
#include "runtime/numbers.h"
#include "test_support.h"

namespace {

using namespace std::string_view_literals;

constexpr int kReturned = -1;
constexpr int kOverflow = 6;
constexpr int kDivisionByZero = 11;
constexpr int kTypeMismatch = 13;

class NumbersTest : public ::testing::Test, protected RunTimeOnFake {};

double parse(std::string_view s) { return parseNumber(TextSource(s)); }

std::string formatted(Single value) {
    const TempText t = formatNumber(value);
    return std::string(t.view());
}

// ---- parseNumber -----------------------------------------------------------

TEST_F(NumbersTest, ParseNumberReadsTheLeadingNumber) {
    struct Case {
        std::string_view text;
        double expected;
    };
    const Case cases[] = {
        {"03", 3},
        {"05-20", 5},  // a sign without an exponent letter ends the number
        {"2024", 2024},
        {"  7", 7},
        {"\t\n7", 7},
        {"\r7", 7},  // not skipped at the start, but the decimal form skips it
        {"1 000", 1000},
        {" - 12", -12},
        {"1 2 . 5 e 1", 125},  // blanks around the point and the exponent letter
        {"-20", -20},
        {"+5", 5},
        {"", 0},
        {"abc", 0},
        {".", 0},
        {"-", 0},
        {"+-5", 0},
        {"1.5", 1.5},
        {".5", 0.5},
        {"5.", 5},
        {"1.2.3", 1.2},  // the second point ends the number
        {"1e3", 1000},
        {"1D3", 1000},
        {"1d-3", 0.001},
        {"12E", 12},    // the letter is taken even without digits after it
        {"12Ex3", 12},  // ... and whatever follows it
        {"1E+-3", 1},   // a second sign ends the exponent before any digit
        {"2E-3", 0.002},
        {"1E5.5", 1e5},  // a point after the exponent ends the number
        {"1E 3", 1000},
        {"1E- 3", 0.001},
        {"0001.2500", 1.25},
        {"-0.000", 0},
        {".000000000000000000001234", 1.234e-21},  // leading zeros after the point are not significant
        {"12x34", 12},
        {"12#", 12},
        {"12!", 12},
        {"12%", 12},
        {"12 %", 12},  // the suffix is found after blanks
        {"-32768%", -32768},
        {"2147483647&", 2147483647},
        {"-2147483648&", -2147483648.0},
        {"1\0"
         "2"sv,
         1},             // a zero byte ends the number
        {"1E39", 1e39},  // fine as a double; only a store into a single fails
        {"1E-400", 0},
        // the radix forms
        {"&H1F", 31},
        {"&h1f", 31},
        {"&o17", 15},
        {"&17", 15},
        {"&O18", 1},  // 8 is no octal digit
        {"&HFG", 15},
        {"&", 0},
        {"&H", 0},
        {"&HFFFF", -1},  // a 16-bit pattern
        {"&H8000", -32768},
        {"&H7FFF", 32767},
        {"&HFFFF&", 65535},  // "&" asks for the 32-bit pattern
        {"&H10000", 65536},  // too big for 16 bits
        {"&HFFFFFFFF", -1},
        {"&H80000000", -2147483648.0},
        {"&HFFFF%", -1},
        {"&H1F#", 31},
        {"&H-1F", -31},
        {"&H 1", 0},  // no blanks are skipped in the radix form
        {" &H10", 16},
    };
    for (const Case& c : cases) {
        const double got = parse(c.text);
        EXPECT_EQ(got, c.expected) << "'" << c.text << "'";
        if (c.expected == 0) {
            EXPECT_FALSE(std::signbit(got)) << "'" << c.text << "' gives +0";
        }
    }
}

TEST_F(NumbersTest, ParseNumberFailures) {
    struct Case {
        std::string text;
        int status;
    };
    const Case cases[] = {
        {"40000%", kTypeMismatch},
        {"32768%", kTypeMismatch},
        {"-32769%", kTypeMismatch},
        {"1.5%", kTypeMismatch},
        {"5.%", kTypeMismatch},  // a point, even without fraction digits
        {"1E2%", kTypeMismatch},
        {"%", kTypeMismatch},
        {"-%", kTypeMismatch},
        {"2147483648&", kTypeMismatch},
        {"1.0&", kTypeMismatch},
        {"\r&H10", kTypeMismatch},  // only the decimal form skips a carriage return, and it reads no digits
        {"&H10000%", kTypeMismatch},
        {"1E309", kOverflow},
        {"-1E309", kOverflow},
        {"1E99999999999", kOverflow},
        {"1.79769313486231581E308", kOverflow},  // just above the halfway point to 2^1024
    };
    for (const Case& c : cases) EXPECT_EQ(exitStatusOf([&] { parse(c.text); }), c.status) << "'" << c.text << "'";
}

TEST_F(NumbersTest, ParseNumberUsesEighteenDigitsAndKeepsTheMagnitude) {
    // 12345678901234567890 is read as 12345678901234567800.
    EXPECT_EQ(parse("12345678901234567890"), 12345678901234567800.0);
    // The full number lies above the halfway point between 1E19 and the next
    // double, its first 18 digits below it: the ignored digits must not count.
    EXPECT_EQ(parse("10000000000000001025"), 1e19);
    EXPECT_EQ(std::strtod("10000000000000001025", nullptr), 1e19 + 2048);
    // The same after the point: just above the halfway point above 0.1.
    EXPECT_EQ(parse("0.10000000000000001249001"), 0.1);
    EXPECT_EQ(std::strtod("0.10000000000000001249001", nullptr), std::nextafter(0.1, 1.0));
    // Ignored digits before the point still multiply by ten.
    EXPECT_EQ(parse("1" + std::string(30, '9')), 2e30);
    EXPECT_EQ(parse("1" + std::string(30, '9') + ".999"), 2e30);
}

TEST_F(NumbersTest, ParseNumberExaminesAt255Characters) {
    EXPECT_EQ(parse(std::string(254, '\r') + "7"), 7);
    EXPECT_EQ(parse(std::string(255, '\r') + "7"), 0);
    // Leading spaces are skipped before the count starts.
    EXPECT_EQ(parse(std::string(300, ' ') + std::string(254, '\r') + "7"), 7);
    // 1 and 254 zeros fit, the rest is not read.
    EXPECT_EQ(parse("1" + std::string(400, '0')), 1e254);
    // A suffix beyond the limit is not examined.
    EXPECT_EQ(parse("1" + std::string(254, '0') + "%"), 1e254);
}

TEST_F(NumbersTest, ParseNumberRoundsCorrectlyAtTheEdgesOfTheDoubleRange) {
    struct Case {
        std::string_view text;
        double expected;
    };
    const Case cases[] = {
        {"1.7976931348623157E308", DBL_MAX},
        {"1.7976931348623158E308", DBL_MAX},  // below the halfway point to 2^1024
        {"2.2250738585072014E-308", DBL_MIN},
        {"4.9406564584124654E-324", 0x1p-1074},  // the smallest denormal
        {"2.4703282292062328E-324", 0x1p-1074},  // just above half of it
        {"2.4703282292062327E-324", 0},          // just below half of it
        {"9007199254740993", 9007199254740992},  // 2^53 + 1: a tie, to even
        {"9007199254740995", 9007199254740996},  // the other tie, to even
        {"123456789012345678E-40", 123456789012345678E-40},
        {"0.1", 0.1},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.expected) << "'" << c.text << "'";
}

// Generated decimals of at most 18 significant digits (and zeros after
// them), with blanks strewn in, against the C library's correctly rounded
// reader on the same digits.
TEST_F(NumbersTest, ParseNumberAgreesWithStrtodOnGeneratedDecimals) {
    std::mt19937_64 random(20240305);
    const auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int round = 0; round < 20000; ++round) {
        std::string plain;
        if (below(3) == 0) plain += below(2) ? '-' : '+';
        std::string digits(static_cast<std::size_t>(below(4)), '0');  // leading zeros
        const int significant = 1 + below(18);
        bool zeroSignificand = true;
        for (int i = 0; i < significant; ++i) {
            digits += static_cast<char>('0' + below(10));
            zeroSignificand = zeroSignificand && digits.back() == '0';
        }
        digits.append(static_cast<std::size_t>(below(2) ? 0 : below(8)), '0');
        const int point = below(static_cast<int>(digits.size()) + 2) - 1;  // -1: none
        if (point >= 0) digits.insert(static_cast<std::size_t>(point), ".");
        plain += digits;
        int exponent = 0;
        if (below(4) != 0) {
            exponent = below(2) ? below(30) - 15 : below(700) - 350;
            plain += "eEdD"[below(4)];
            plain += std::to_string(exponent);
        }

        std::string forOracle = plain;
        for (char& c : forOracle)
            if (c == 'd' || c == 'D') c = 'e';
        const double expected = std::strtod(forOracle.c_str(), nullptr);

        std::string spaced;
        for (char c : plain) {
            if (below(8) == 0) spaced += " \t\r\n"[below(4)];
            spaced += c;
        }
        if (std::isinf(expected)) {
            EXPECT_EQ(exitStatusOf([&] { parse(spaced); }), kOverflow) << "'" << spaced << "'";
        } else {
            double got = 0;
            EXPECT_EQ(exitStatusOf([&] { got = parse(spaced); }), kReturned) << "'" << spaced << "'";
            EXPECT_EQ(got, expected) << "'" << spaced << "'";
            // Zero digits give +0; an underflow keeps the sign.
            EXPECT_EQ(std::signbit(got), !zeroSignificand && std::signbit(expected)) << "'" << spaced << "'";
        }
    }
}

// The hard cases for rounding: decimals of 15 to 18 digits that lie within
// a hair of the halfway point between two neighbouring doubles.
TEST_F(NumbersTest, ParseNumberAgreesWithStrtodNearHalfwayPoints) {
    if (std::numeric_limits<long double>::digits < 64) {
        GTEST_SKIP() << "the C library prints the halfway points from a long double, which cannot hold them here";
    }
    std::mt19937_64 random(1753);
    for (int round = 0; round < 20000; ++round) {
        const std::uint64_t bits = random() & 0x7FEFFFFFFFFFFFFFu;  // finite, positive, below the largest
        const double low = std::bit_cast<double>(bits);
        const Extended halfway = (Extended{low} + std::nextafter(low, 2 * DBL_MAX)) / 2;  // exact in 64 bits
        char text[64];
        std::snprintf(text, sizeof text, "%.*Le", 14 + static_cast<int>(random() % 4), toLongDouble(halfway));
        double got = 0;
        EXPECT_EQ(exitStatusOf([&] { got = parse(text); }), kReturned) << text;
        EXPECT_EQ(got, std::strtod(text, nullptr)) << text;
    }
}

TEST_F(NumbersTest, ParseNumberLeavesAVariableAndConsumesATemporary) {
    Text variable;
    assignText(variable, "  12.5xyz");
    EXPECT_EQ(parseNumber(variable), 12.5);
    EXPECT_EQ(variable.view(), "  12.5xyz");
    EXPECT_EQ(parseNumber(temporaryText("-7")), -7);
    EXPECT_EQ(liveTemporaries(), 0);
    const std::uint8_t raw[] = {'4', '2', 'E', '1'};
    EXPECT_EQ(parseNumberBytes(raw, 2), 42);  // only the bytes counted
    EXPECT_EQ(parseNumberBytes(raw, 4), 420);
}

// ---- storing into a single --------------------------------------------------

TEST_F(NumbersTest, StoreSingleRoundsToNearestEvenAndOverflows) {
    struct Case {
        double value;
        Single expected;
    };
    const Case cases[] = {
        {16777217.0, 16777216.0f},  // a tie between two singles: to the even one
        {16777219.0, 16777220.0f},
        {16777217.0 + 0x1p-28, 16777218.0f},  // just above the tie
        {-16777217.0, -16777216.0f},
        {1.0 / 3.0, 1.0f / 3.0f},
        {FLT_MAX, FLT_MAX},
        {0x1.fffffefffffffp127, FLT_MAX},  // just below the halfway point to 2^128
        {-0x1.fffffefffffffp127, -FLT_MAX},
        {0x1p-149, 0x1p-149f},  // the smallest denormal
        {0x1p-151, 0.0f},       // below half of it: zero, no error
        {1e-45, 0x1p-149f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(storeSingle(c.value), c.expected) << c.value;
        EXPECT_EQ(storeSingle(Extended{c.value}), c.expected) << c.value;
    }
    // An extended value just below the halfway point, closer than any double.
    EXPECT_EQ(storeSingle(0x1.fffffefffffffffep127_x), FLT_MAX);
    EXPECT_EQ(storeSingle(0x1.00000100000004p24_x), 16777218.0f);

    const double failing[] = {
        1e39,
        0x1.ffffffp127,  // exactly halfway: rounds to infinity
        -0x1.ffffffp127,
        std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
    };
    for (double v : failing) {
        EXPECT_EQ(exitStatusOf([&] { storeSingle(v); }), kOverflow) << v;
        EXPECT_EQ(exitStatusOf([&] { storeSingle(Extended{v}); }), kOverflow) << v;
    }
    EXPECT_EQ(exitStatusOf([] { storeSingle(storeSingle(parse("1E39"))); }), kOverflow);
    EXPECT_EQ(exitStatusOf([] { storeSingle(Extended{FLT_MAX} * 2); }), kOverflow);
}

TEST_F(NumbersTest, StoringTheResultOfADivisionByZeroReportsTheDivision) {
    const Extended zero = 0;
    EXPECT_EQ(exitStatusOf([&] { storeSingle(Extended{1.0} / zero); }), kDivisionByZero);
    const Extended huge = std::numeric_limits<Extended>::max();
    EXPECT_EQ(exitStatusOf([&] { storeSingle(huge * 2); }), kOverflow);
}

// ---- formatNumber ----------------------------------------------------------

TEST_F(NumbersTest, FormatNumberTable) {
    struct Case {
        Single value;
        const char* text;
    };
    const Case cases[] = {
        {5, " 5"},
        {2024, " 2024"},
        {2777, " 2777"},
        {-3, "-3"},
        {0, " 0"},
        {-0.0f, " 0"},
        {0.5, " .5"},
        {-0.5, "-.5"},
        {12.5, " 12.5"},
        {7.25, " 7.25"},
        {123456.7f, " 123456.7"},
        {999999.9375f, " 999999.9"},
        {1234567, " 1234567"},
        {1234567.5f, " 1234568"},
        {1234568.5f, " 1234569"},     // an exact tie rounds up, not to even
        {12345685, " 1.234569E+07"},  // the same tie in the exponent form
        {9999999, " 9999999"},
        {10000000, " 1E+07"},
        {12345678, " 1.234568E+07"},
        {16777216, " 1.677722E+07"},
        {100, " 100"},  // zeros up to the point
        {1200000, " 1200000"},
        {1e20f, " 1E+20"},
        {0.1f, " .1"},
        {1.0f / 3.0f, " .3333333"},
        {2.0f / 3.0f, " .6666667"},
        {0.001f, " .001"},
        {0.1234567f, " .1234567"},
        {0.01234567f, " 1.234567E-02"},  // 7 digits need e = -8
        {1e-7f, " .0000001"},
        {1e-8f, " 1E-08"},
        {1.5e-7f, " 1.5E-07"},
        {FLT_MAX, " 3.402823E+38"},
        {-1.234567e38f, "-1.234567E+38"},  // the longest text
        {0x1p-149f, " 1.401298E-45"},      // the smallest denormal
        {0x1p-126f, " 1.175494E-38"},
        {0.99999994f, " .9999999"},  // the single just below 1
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatted(c.value), c.text) << c.value;
        char buffer[kFormattedNumberBytes];
        EXPECT_EQ(std::string(buffer, formatNumberChars(c.value, buffer)), c.text) << c.value;
    }
    EXPECT_EQ(liveTemporaries(), 0);
}

// The expected digits come from the C library's exact expansion of the
// value, rounded half up by hand here: to 16 digits, then to 7.
struct DigitsAndPower {
    std::string digits;  // no leading or trailing zeros
    int power;           // of the last digit
    bool operator==(const DigitsAndPower&) const = default;
};

std::ostream& operator<<(std::ostream& os, const DigitsAndPower& d) { return os << d.digits << "e" << d.power; }

DigitsAndPower withoutTrailingZeros(DigitsAndPower d) {
    while (d.digits.size() > 1 && d.digits.back() == '0') {
        d.digits.pop_back();
        ++d.power;
    }
    return d;
}

DigitsAndPower roundHalfUp(DigitsAndPower d, std::size_t keep) {
    if (d.digits.size() <= keep) return d;
    const bool up = d.digits[keep] >= '5';
    d.power += static_cast<int>(d.digits.size() - keep);
    d.digits.resize(keep);
    if (up) {
        std::size_t i = keep;
        while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
        if (i == 0) {
            d.digits.insert(0, "1");
            d.digits.pop_back();
            ++d.power;
        } else {
            ++d.digits[i - 1];
        }
    }
    return withoutTrailingZeros(d);
}

DigitsAndPower expectedDigits(Single value) {
    char exact[200];
    std::snprintf(exact, sizeof exact, "%.120e", std::fabs(double{value}));  // every digit of a single
    const std::string s = exact;
    const std::size_t e = s.find('e');
    DigitsAndPower d{s.substr(0, 1) + s.substr(2, e - 2), std::atoi(s.c_str() + e + 1) - 120};
    d = withoutTrailingZeros(d);
    return roundHalfUp(roundHalfUp(d, 16), 7);
}

// Reads a formatted number back into its digits, whatever form it has.
DigitsAndPower digitsOfText(const std::string& text) {
    DigitsAndPower d{"", 0};
    bool afterPoint = false;
    std::size_t i = 1;
    for (; i < text.size() && text[i] != 'E'; ++i) {
        if (text[i] == '.') {
            afterPoint = true;
            continue;
        }
        d.digits += text[i];
        if (afterPoint) --d.power;
    }
    if (i < text.size()) d.power += std::atoi(text.c_str() + i + 1);
    d.digits.erase(0, d.digits.find_first_not_of('0'));
    return withoutTrailingZeros(d);
}

TEST_F(NumbersTest, FormatNumberMatchesTheExactDigitsOfRandomSingles) {
    std::mt19937 random(1993);
    for (int round = 0; round < 30000; ++round) {
        std::uint32_t bits = static_cast<std::uint32_t>(random());
        if ((bits & 0x7F800000) == 0x7F800000) continue;  // not finite
        if (round % 4 == 0) bits &= 0x807FFFFF;           // a denormal
        const Single value = std::bit_cast<Single>(bits);
        if (value == 0) continue;
        const std::string text = formatted(value);
        ASSERT_LE(text.size(), 13u) << text;
        ASSERT_EQ(text[0], value < 0 ? '-' : ' ') << text;
        ASSERT_EQ(digitsOfText(text), expectedDigits(value)) << text << " for bits " << std::hex << bits;
    }
}

TEST_F(NumbersTest, FormatNumberRefusesWhatNoStoreLetsThrough) {
    EXPECT_EQ(exitStatusOf([] { (void)formatNumber(std::numeric_limits<Single>::infinity()); }), kOverflow);
    EXPECT_EQ(exitStatusOf([] { (void)formatNumber(std::numeric_limits<Single>::quiet_NaN()); }), kOverflow);
}

// ---- integers ----------------------------------------------------------------

TEST_F(NumbersTest, RoundingToIntegersIsHalfToEvenWithinRange) {
    struct Case {
        Extended value;
        int status;
        std::int32_t expected;
    };
    const Case toInteger[] = {
        {2.5, kReturned, 2},
        {3.5, kReturned, 4},
        {-2.5, kReturned, -2},
        {0.5, kReturned, 0},
        {-0.5, kReturned, 0},
        {1.4999999, kReturned, 1},
        {-32768.5, kReturned, -32768},  // rounds into range
        {32767.4999, kReturned, 32767},
        {32767.5, kOverflow, 0},  // rounds out of range
        {-32768.5001, kOverflow, 0},
        {1e10, kOverflow, 0},
        {std::numeric_limits<Extended>::quiet_NaN(), kOverflow, 0},
    };
    for (const Case& c : toInteger) {
        std::int16_t got = 0;
        EXPECT_EQ(exitStatusOf([&] { got = roundToInteger(c.value); }), c.status) << c.value;
        if (c.status == kReturned) {
            EXPECT_EQ(got, c.expected) << c.value;
        }
    }
    const Case toLong[] = {
        {2147483646.5, kReturned, 2147483646},
        {2147483647.0, kReturned, 2147483647},
        // Below the tie by less than a double could show: the extended value counts.
        {0xf.ffffffefffffffep27_x, kReturned, 2147483647},
        {-2147483648.5, kReturned, -2147483647 - 1},
        {2147483647.5, kOverflow, 0},
        {2147483648.0, kOverflow, 0},
        {-2147483649.0, kOverflow, 0},
        {std::numeric_limits<Extended>::infinity(), kOverflow, 0},
    };
    for (const Case& c : toLong) {
        std::int32_t got = 0;
        EXPECT_EQ(exitStatusOf([&] { got = roundToLong(c.value); }), c.status) << c.value;
        if (c.status == kReturned) {
            EXPECT_EQ(got, c.expected) << c.value;
        }
    }
}

TEST_F(NumbersTest, IntegersLoadExactly) {
    EXPECT_EQ(integerToNumber(-32768), fromLongDouble(-32768.0L));
    EXPECT_EQ(integerToNumber(32767), fromLongDouble(32767.0L));
    EXPECT_EQ(longToNumber(-2147483647 - 1), fromLongDouble(-2147483648.0L));
    EXPECT_EQ(longToNumber(16777217), fromLongDouble(16777217.0L));  // more than a single holds
    EXPECT_EQ(storeSingle(longToNumber(16777217)), 16777216.0f);     // the store rounds it
}

TEST_F(NumbersTest, LongDivisionTruncatesAndTheRemainderTakesTheDividendsSign) {
    struct Case {
        std::int32_t dividend, divisor, quotient, remainder;
    };
    const Case cases[] = {
        {2024, 4, 506, 0},
        {-2024, 400, -5, -24},
        {1999, 1000, 1, 999},
        {-7, 2, -3, -1},
        {7, -2, -3, 1},
        {-7, -2, 3, -1},
        {3, 10, 0, 3},
        {-2147483647 - 1, 1, -2147483647 - 1, 0},
        {-2147483647 - 1, 2, -1073741824, 0},
        {-2147483647 - 1, 2147483647, -1, -1},
        {2147483647, -2147483647 - 1, 0, 2147483647},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(longQuotient(c.dividend, c.divisor), c.quotient) << c.dividend << " / " << c.divisor;
        EXPECT_EQ(longRemainder(c.dividend, c.divisor), c.remainder) << c.dividend << " / " << c.divisor;
    }
    EXPECT_EQ(exitStatusOf([] { longQuotient(5, 0); }), kDivisionByZero);
    EXPECT_EQ(exitStatusOf([] { longRemainder(5, 0); }), kDivisionByZero);
    // The one quotient that does not fit in 32 bits.
    EXPECT_EQ(exitStatusOf([] { longQuotient(-2147483647 - 1, -1); }), kDivisionByZero);
    EXPECT_EQ(longRemainder(-2147483647 - 1, -1), 0);
}

// ---- comparisons ---------------------------------------------------------------

TEST_F(NumbersTest, Comparisons) {
    struct LongCase {
        std::int32_t a, b;
        Order expected;
    };
    const LongCase longs[] = {
        {0, 0, Order::equal},
        {-1, 0, Order::less},
        {65536, 65535, Order::greater},  // the high halves decide
        {-65536, 65535, Order::less},
        {0x7FFF0000, 0x7FFFFFFF, Order::less},  // equal high halves: the low ones unsigned
        {-1, -65536, Order::greater},
        {-2147483647 - 1, 2147483647, Order::less},
    };
    for (const LongCase& c : longs) EXPECT_EQ(compareLong(c.a, c.b), c.expected) << c.a << " " << c.b;

    struct NumberCase {
        Extended a, b;
        Order expected;
    };
    const NumberCase numbers[] = {
        {0.0, -0.0, Order::equal},
        {-0.0, 0.0, Order::equal},
        {1.0, 2.0, Order::less},
        {-1.0, -2.0, Order::greater},
        {0x1.0000000000000002p0_x, 1.0, Order::greater},  // as held, beyond double precision
        {0x1p-149, 0.0, Order::greater},
        {5.0, storeSingle(5.0), Order::equal},
    };
    for (const NumberCase& c : numbers) EXPECT_EQ(compareNumbers(c.a, c.b), c.expected) << c.a << " " << c.b;
    EXPECT_EQ(exitStatusOf([] { compareNumbers(std::numeric_limits<Extended>::quiet_NaN(), 0); }), kOverflow);
}

// Two singles are compared without loading them; the order must be that of
// the loaded values, zeros, denormals and infinities included.
TEST_F(NumbersTest, SinglesCompareAsTheirExtendedValues) {
    const Single edges[] = {0.0f,
                            -0.0f,
                            0x1p-149f,
                            -0x1p-149f,
                            0x1p-126f,
                            1.0f,
                            -1.0f,
                            FLT_MAX,
                            -FLT_MAX,
                            std::numeric_limits<Single>::infinity(),
                            -std::numeric_limits<Single>::infinity()};
    std::mt19937 random(2024);
    for (int i = 0; i < 200000; ++i) {
        const auto draw = [&] {
            if (random() % 4 == 0) return edges[random() % std::size(edges)];
            const Single v = std::bit_cast<Single>(static_cast<std::uint32_t>(random()));
            return std::isnan(v) ? 1.5f : v;
        };
        const Single a = draw();
        // Often a neighbour, so that the last bit decides.
        const Single b = i % 2 == 0 ? std::nextafter(a, random() % 2 == 0 ? FLT_MAX : -FLT_MAX) : draw();
        ASSERT_EQ(compareNumbers(a, b), compareNumbers(Extended{a}, Extended{b})) << a << " " << b;
    }
    EXPECT_EQ(compareNumbers(0.0f, -0.0f), Order::equal);
    EXPECT_EQ(exitStatusOf([] { compareNumbers(std::numeric_limits<Single>::quiet_NaN(), 1.0f); }), kOverflow);
}

// ---- the floating-point environment -------------------------------------------

// Expressions keep all 64 significand bits and round to even whatever
// rounding the processor was left in; establishing the environment puts
// the processor back to nearest, with denormals, for the double steps.
TEST_F(NumbersTest, FloatEnvironmentRestoresNearestFullPrecisionAndDenormals) {
    std::fesetround(FE_UPWARD);
    const Extended one = 1;
    const Extended lastBit = 0x1p-63_x;
    EXPECT_NE(one + lastBit, one);      // the 64th significand bit survives
    EXPECT_EQ(one + lastBit / 2, one);  // a tie, to even, even rounding upward
    EXPECT_EQ(storeSingle(longToNumber(16777217)), 16777216.0f);
    FloatEnvironment::establish();

    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    volatile double tiny = 0x1p-1074;
    EXPECT_EQ(tiny * 1.0, 0x1p-1074);  // denormals are neither flushed nor read as zero
    volatile float tinySingle = 0x1p-149f;
    EXPECT_EQ(tinySingle * 1.0f, 0x1p-149f);
    volatile double third = 1.0;
    EXPECT_EQ(third / 3.0, 0x1.5555555555555p-2);  // to nearest again
}

}  // namespace
