// Reading numbers: the leading number of a text, its failures, its
// rounding against strtod.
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
#include "number_checks.h"
#include "runtime/numbers.h"

namespace {

using namespace std::string_view_literals;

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
        GTEST_SKIP() << "the C library prints the halfway points from a long double, which cannot hold them here;"
                        " it runs where a long double has 64 bits or more (x86-64, aarch64, s390x)";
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

}  // namespace
