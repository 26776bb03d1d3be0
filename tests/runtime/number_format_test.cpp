// Writing numbers: the layout of a single in point or exponent form, and
// its digits against the exact value.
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

// Whole numbers are most of what a run prints: each of both signs below
// ten million is its plain digits (the C library's), and each from there
// to 2^24 has the exact digits rounded to seven, in the exponent form.
TEST_F(NumbersTest, FormatNumberWritesWholeNumbersAsTheirDigits) {
    std::mt19937 random(2024);
    for (int round = 0; round < 200000; ++round) {
        const std::uint32_t whole = round < 100000 ? static_cast<std::uint32_t>(round + 1)
                                                   : static_cast<std::uint32_t>(random() % (1u << 24)) + 1;
        for (const Single value : {static_cast<Single>(whole), -static_cast<Single>(whole)}) {
            char buffer[kFormattedNumberBytes];
            const std::string text(buffer, formatNumberChars(value, buffer));
            if (whole < 10000000) {
                char expected[16];
                std::snprintf(expected, sizeof expected, "%c%u", value < 0 ? '-' : ' ', whole);
                ASSERT_EQ(text, expected);
            } else {
                ASSERT_NE(text.find("E+07"), std::string::npos) << text;
                ASSERT_EQ(digitsOfText(text), expectedDigits(value)) << text;
            }
        }
    }
}

TEST_F(NumbersTest, FormatNumberRefusesWhatNoStoreLetsThrough) {
    EXPECT_EQ(exitStatusOf([] { (void)formatNumber(std::numeric_limits<Single>::infinity()); }), kOverflow);
    EXPECT_EQ(exitStatusOf([] { (void)formatNumber(std::numeric_limits<Single>::quiet_NaN()); }), kOverflow);
}

}  // namespace
