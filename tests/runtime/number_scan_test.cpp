// Reading numbers: the leading number of a text, its failures, its
// rounding: against public cases with their doubles, and against the exact
// value of the digits where GMP is built.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "exact_decimal.h"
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
        // Nine digits before a dash or the end; ten, or more after them.
        {"123456789-1", 123456789},
        {"999999999", 999999999},
        {"1234567890", 1234567890},
        {"123456789 1", 1234567891},
        {"12 3-", 123},
        {"0-5", 0},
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
    // (1E19 + 1024 is that halfway point, 1E19 + 2048 the next double.)
    EXPECT_EQ(parse("10000000000000001025"), 1e19);
    EXPECT_EQ(parse("10000000000000001.025e3"), 1e19);
    // The same after the point: just above the halfway point above 0.1,
    // 0.100000000000000012490009027033011079765856266021728515625 exactly.
    EXPECT_EQ(parse("0.10000000000000001249001"), 0.1);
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
        // Exact ties in the binades where they have at most 18 digits: the
        // doubles lie 1, 0.5 and 4 apart.
        {"4503599627370497.5", 4503599627370498},
        {"4503599627370498.5", 4503599627370498},
        {"2251799813685248.25", 2251799813685248},
        {"2251799813685248.75", 2251799813685249},
        {"18014398509481986", 18014398509481984},
        {"18014398509481990", 18014398509481992},
        {"1801439850948199.0E1", 18014398509481992},
        // Beside halfway points of many digits: 2^-1075 is
        // 2.4703282292062327208828...E-324, the one between the largest
        // denormal and 2^-1022 is 2.2250738585072011360574...E-308, the one
        // between the largest double and 2^1024 1.7976931348623158079372...E308.
        {"2.47032822920623272E-324", 0},
        {"2.47032822920623273E-324", 0x1p-1074},
        {"2.22507385850720113E-308", 0x0.fffffffffffffp-1022},
        {"2.22507385850720114E-308", DBL_MIN},
        {"1.79769313486231580E308", DBL_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.expected) << "'" << c.text << "'";
}

// The public cases, each with the bits of its correctly rounded double.
TEST_F(NumbersTest, ParseNumberGivesThePublicCasesTheirDoubles) {
    std::ifstream cases(FASTIKAL_SOURCE_DIR "/tests/runtime/data/decimal-to-double.tsv");
    ASSERT_TRUE(cases) << "the public cases are not readable";
    std::string line;
    std::getline(cases, line);  // the names of the columns
    int count = 0;
    while (std::getline(cases, line)) {
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        const std::string text = line.substr(0, tab);
        const std::uint64_t expected = std::stoull(line.substr(tab + 1), nullptr, 16);
        double got = 0;
        EXPECT_EQ(exitStatusOf([&] { got = parse(text); }), kReturned) << "'" << text << "'";
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got), expected) << "'" << text << "'";
        ++count;
    }
    EXPECT_EQ(count, 16142);
}

// The oracle below tells a double from its neighbours, ties and the
// overflow threshold included.
TEST(ExactDecimalOracle, TellsTheNearestDoubleFromItsNeighbours) {
    if (!kHaveExactDecimals) GTEST_SKIP() << "no GMP here to weigh decimals exactly";
    EXPECT_TRUE(roundsTo("0.1", 0.1));
    EXPECT_FALSE(roundsTo("0.1", std::nextafter(0.1, 1.0)));
    EXPECT_FALSE(roundsTo("0.1", std::nextafter(0.1, 0.0)));
    EXPECT_TRUE(roundsTo("-1.5e-3", -0.0015));
    EXPECT_TRUE(roundsTo("9007199254740993", 9007199254740992));   // a tie, to even
    EXPECT_FALSE(roundsTo("9007199254740993", 9007199254740994));  // ... not to odd
    EXPECT_TRUE(roundsTo("9007199254740995", 9007199254740996));
    EXPECT_FALSE(roundsTo("9007199254740995", 9007199254740994));
    EXPECT_TRUE(roundsTo("2.47032822920623272E-324", 0));
    EXPECT_FALSE(roundsTo("2.47032822920623273E-324", 0));
    EXPECT_TRUE(roundsTo("2.47032822920623273d-324", 0x1p-1074));
    EXPECT_TRUE(roundsTo("1E-400", 0));
    EXPECT_FALSE(overflowsDouble("1.79769313486231580E308"));
    EXPECT_TRUE(overflowsDouble("1.79769313486231581E308"));
    EXPECT_TRUE(overflowsDouble("1E309"));
}

// Generated decimals of at most 18 significant digits (and zeros after
// them), with blanks strewn in, against the exact value of the same digits.
TEST_F(NumbersTest, ParseNumberRoundsGeneratedDecimalsExactly) {
    if (!kHaveExactDecimals) GTEST_SKIP() << "no GMP here to weigh decimals exactly";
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

        std::string spaced;
        for (char c : plain) {
            if (below(8) == 0) spaced += " \t\r\n"[below(4)];
            spaced += c;
        }
        if (overflowsDouble(plain)) {
            EXPECT_EQ(exitStatusOf([&] { parse(spaced); }), kOverflow) << "'" << spaced << "'";
        } else {
            double got = 0;
            EXPECT_EQ(exitStatusOf([&] { got = parse(spaced); }), kReturned) << "'" << spaced << "'";
            EXPECT_TRUE(roundsTo(plain, got));
            // Zero digits give +0; an underflow keeps the sign.
            EXPECT_EQ(std::signbit(got), !zeroSignificand && plain[0] == '-') << "'" << spaced << "'";
        }
    }
}

// The hard cases for rounding: decimals of 15 to 18 digits that lie within
// a hair of the halfway point between two neighbouring doubles.
TEST_F(NumbersTest, ParseNumberRoundsExactlyNearHalfwayPoints) {
    if (!kHaveExactDecimals) GTEST_SKIP() << "no GMP here to weigh decimals exactly";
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
        EXPECT_TRUE(roundsTo(text, got));
    }
}

// Exact ties: halfway points of at most 18 digits lie between 2^51 and
// 2^59, where neighbouring doubles are 0.5 to 64 apart. Each goes to the
// even double; a whole unit either side of a whole halfway point goes to
// the nearer one.
TEST_F(NumbersTest, ParseNumberBreaksExactTiesToEven) {
    std::mt19937_64 random(1582);
    for (int round = 0; round < 4000; ++round) {
        const double low = std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52, 51 + round % 8);
        const double high = std::bit_cast<double>(std::bit_cast<std::uint64_t>(low) + 1);
        const double even = (std::bit_cast<std::uint64_t>(low) & 1) == 0 ? low : high;
        // The halfway point in quarters, a whole number below 2^62.
        const auto quarters = static_cast<std::uint64_t>(low * 4) + static_cast<std::uint64_t>((high - low) * 2);
        const std::string whole = std::to_string(quarters / 4);
        const char* const fraction[] = {"", ".25", ".5", ".75"};
        const std::string halfway = whole + fraction[quarters % 4];
        EXPECT_EQ(parse(halfway), even) << halfway;
        if (quarters % 4 == 0) {
            EXPECT_EQ(parse(std::to_string(quarters / 4 - 1)), low) << halfway << " - 1";
            EXPECT_EQ(parse(std::to_string(quarters / 4 + 1)), high) << halfway << " + 1";
        }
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
