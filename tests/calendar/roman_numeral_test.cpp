// Roman numerals: the edge cases, every numeral read back, the overflow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "calendar/roman_numeral.h"
#include "calendar_checks.h"
#include "runtime/numbers.h"

namespace {

std::string numeral(float value) {
    const float before = value;
    std::string text(romanNumeral(value).view());
    EXPECT_EQ(value, before) << "the argument must not change";
    return text;
}

TEST_F(RomanNumeral, RomanNumeralEdgeCases) {
    struct Case {
        float value;
        const char* expected;
    };
    const Case cases[] = {
        {2777, "MMDCCLXXVII"},
        {2776, "MMDCCLXXVI"},
        {2752, "MMDCCLII"},
        {1994, "MCMXCIV"},
        {2444, "MMCDXLIV"},
        {1000, "M"},
        {14, "XIV"},
        {3000, "MMM"},
        {3999, "MMMCMXCIX"},
        {3888, "MMMDCCCLXXXVIII"},
        {0, ""},
        {-5, ""},
        {-1500, ""},
        {-1999.6f, ""},
        {4000, ""},
        {4321, "CCCXXI"},
        {5555, "DLV"},
        {12345, "CCCXLV"},  // thousands past three vanish
        {1987.25f, "MCMLXXX"},
        {0.6f, ""},       // a fraction loses its units
        {1999.6f, "MM"},  // rounds to 2000, rest -0.4
        {999.5f, "M"},    // half to even: 1000
        {49.5f, "L"},     // tens from 50, rest -0.5
        {48.5f, "XL"},    // tens from 48, rest 8.5
        {9.5f, "X"},
    };
    for (const Case& c : cases) EXPECT_EQ(numeral(c.value), c.expected) << c.value;
}

TEST_F(RomanNumeral, RomanNumeralsFrom1To3999ReadBack) {
    for (int n = 1; n <= 3999; ++n) {
        const std::string text = numeral(static_cast<float>(n));
        ASSERT_EQ(readRoman(text), n) << text;
        ASSERT_LE(text.size(), 15u);
    }
}

// The numeral as its steps read, every rest formed in extended precision
// and rounded once: the oracle for the shorter arithmetic the function may
// take where it gives the same bits.
std::string numeralInExtended(float value) {
    static const char* const kColumns[4][9] = {
        {"M", "MM", "MMM"},
        {"C", "CC", "CCC", "CD", "D", "DC", "DCC", "DCCC", "CM"},
        {"X", "XX", "XXX", "XL", "L", "LX", "LXX", "LXXX", "XC"},
        {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX"},
    };
    const std::int32_t divisors[3] = {1000, 100, 10};
    std::string text;
    float remaining = value;
    for (int stage = 0; stage < 4; ++stage) {
        float count = remaining;
        if (stage < 3) {
            count = storeSingle(longToNumber(longQuotient(roundToLong(remaining), divisors[stage])));
            remaining = storeSingle(Extended{remaining} - Extended{count} * static_cast<float>(divisors[stage]));
        }
        for (int row = 0; row < 9; ++row) {
            if (kColumns[stage][row] != nullptr && count == static_cast<float>(row + 1)) text += kColumns[stage][row];
        }
    }
    return text;
}

// Whole numbers, halves and quarters, and the neighbours of each (where a
// rest is one bit off a whole number or a half), on both sides of every
// stage's carry, and values near the 32-bit limit.
TEST_F(RomanNumeral, RomanNumeralGivesTheExtendedResult) {
    std::vector<float> values;
    for (int quarter = -4 * 4100; quarter <= 4 * 4100; ++quarter) {
        const float v = static_cast<float>(quarter) / 4;
        values.insert(values.end(), {v, std::nextafter(v, -1e10f), std::nextafter(v, 1e10f)});
    }
    for (float big = 2147483520.0f; big > 1e6f; big = big * 0.75f) {
        for (float v : {big, -big, std::nextafter(big, 0.0f), std::nextafter(-big, 0.0f)}) values.push_back(v);
    }
    for (float tiny : {1e-30f, -1e-30f, 1e-45f, 0.0f, -0.0f}) values.push_back(tiny);
    for (float v : values) ASSERT_EQ(numeral(v), numeralInExtended(v)) << std::hexfloat << v;
}

TEST_F(RomanNumeral, RomanNumeralBeyond32BitsOverflows) {
    EXPECT_EQ(exitStatusOf([] { (void)numeral(2147483648.0f); }), 6);
    EXPECT_EQ(exitStatusOf([] { (void)numeral(-2147483904.0f); }), 6);
    EXPECT_EQ(numeral(-2147483648.0f), "");
}

}  // namespace
