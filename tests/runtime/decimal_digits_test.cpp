// The one decimal writer: digits, zeros before them, the end it returns.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runtime/decimal_digits.h"

namespace {

TEST(DecimalDigits, WritesEveryDigitAndPadsToTheWidth) {
    struct Case {
        std::uint64_t n;
        int minimumDigits;
        std::string expected;
    };
    const Case cases[] = {
        {0, 1, "0"},
        {7, 1, "7"},
        {7, 2, "07"},
        {10, 2, "10"},
        {2024, 4, "2024"},
        {24, 4, "0024"},
        {12345, 2, "12345"},  // a width is a minimum, never a cut
        {0, 4, "0000"},
        {UINT64_MAX, 1, "18446744073709551615"},
    };
    for (const Case& c : cases) {
        char out[32];
        out[c.expected.size()] = '#';
        char* const end = writeDecimal(out, c.n, c.minimumDigits);
        EXPECT_EQ(std::string(out, end), c.expected) << c.n;
        EXPECT_EQ(out[c.expected.size()], '#') << c.n << ": nothing written past the end";
    }
}

// Every number up to six digits, and each power of ten and its neighbours,
// against the standard library's digits: each pair of digits in its place.
TEST(DecimalDigits, AgreesWithTheStandardDigitsEverywhere) {
    char out[32];
    for (std::uint64_t n = 0; n < 1000000; ++n) {
        ASSERT_EQ(std::string(out, writeDecimal(out, n)), std::to_string(n));
    }
    for (std::uint64_t power = 10; power <= 10000000000000000000u; power *= 10) {
        for (const std::uint64_t n : {power - 1, power, power + 1}) {
            EXPECT_EQ(std::string(out, writeDecimal(out, n)), std::to_string(n));
        }
        if (power > UINT64_MAX / 10) break;
    }
}

}  // namespace
