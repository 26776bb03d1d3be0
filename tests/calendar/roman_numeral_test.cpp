// Roman numerals: the edge cases, every numeral read back, the overflow.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "calendar/roman_numeral.h"
#include "calendar_checks.h"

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

TEST_F(RomanNumeral, RomanNumeralBeyond32BitsOverflows) {
    EXPECT_EQ(exitStatusOf([] { (void)numeral(2147483648.0f); }), 6);
    EXPECT_EQ(exitStatusOf([] { (void)numeral(-2147483904.0f); }), 6);
    EXPECT_EQ(numeral(-2147483648.0f), "");
}

}  // namespace
