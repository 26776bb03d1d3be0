// Storing into a single, integer rounding and division, comparisons and
// the floating-point environment.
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

    // A double that a single holds exactly stores as that single, bit for
    // bit, at the ends of the singles' normal range and past them.
    const double exact[] = {0x1p-126, -0x1p-126, 0x1p-127, 0x1.fffffep127, -2777.0, -0.0, 0x1.fffffep-100, 0.0};
    for (double v : exact) {
        const std::uint32_t single = std::bit_cast<std::uint32_t>(static_cast<float>(v));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(storeSingle(v)), single) << v;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(storeSingle(Extended{v})), single) << v;
    }
    // One bit past a single's 24, at the bottom of the normal range and
    // at the top: a tie to even, and above it.
    EXPECT_EQ(storeSingle(Extended{1.0 + 0x1p-24}), 1.0f);
    EXPECT_EQ(storeSingle(Extended{1.0 + 0x1p-24 + 0x1p-52}), 1.0f + 0x1p-23f);
    EXPECT_EQ(storeSingle(Extended{0x1p-126 + 0x1p-150}), 0x1p-126f);
    EXPECT_EQ(storeSingle(Extended{0x1.fffffep127 - 0x1p103}), 0x1.fffffcp127f);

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
