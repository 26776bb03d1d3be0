// The extended type on hand-picked cases whose results are worked out by
// hand, on every processor; and the powers-of-ten tables recomputed from
// whole-number arithmetic. The x87 comparison over generated operands is in
// extended_oracle_test.cpp.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "extended_literal.h"
#include "long_double_bridge.h"
#include "runtime/compiler.h"
#include "runtime/extended.h"
#include "runtime/extended_powers_of_ten.h"
#include "test_support.h"

namespace {

// Checks the extended type by exact bits, value and fault together, against results known
// beforehand. Tables of cases run the arithmetic, conversions, whole-number functions, comparisons
// and operators; a second part compares two ways to form a 128-bit product. For the powers-of-ten
// tables the expected values are computed here: BigNumber holds an exact integer, exactPowerOfTen
// takes 64 leading bits from it or from a long division, and rounded turns them into an Extended.
// Functions such as sumOf return a fault beside the value, while the operators end the program, so
// only the operators' test needs the run-time fixture.
constexpr int kReturned = -1;
constexpr int kOverflow = 6;
constexpr int kDivisionByZero = 11;

// The cases pass values here that a plain double could carry, or that need no exact low bits.
// Where all 64 significand bits matter they use the _x literals or fromParts instead, because a
// long double need not have 64 bits on every processor.
Extended x(long double v) { return fromLongDouble(v); }

// Compares the three fields instead of using ==, which holds +0 equal to -0 and a NaN unequal to
// itself. Many cases turn on just those two points: the sign of a zero, and the NaN an invalid
// operation delivers.
bool sameBits(Extended a, Extended b) {
    return a.negative() == b.negative() && a.biasedExponent() == b.biasedExponent() &&
           a.significand() == b.significand();
}

#define EXPECT_SAME_BITS(got, want) EXPECT_PRED2(sameBits, got, want)

const Extended kMax = std::numeric_limits<Extended>::max();
const Extended kSmallestNormal = std::numeric_limits<Extended>::min();
const Extended kSmallestDenormal = std::numeric_limits<Extended>::denorm_min();
const Extended kInfinity = std::numeric_limits<Extended>::infinity();
const Extended kNaN = std::numeric_limits<Extended>::quiet_NaN();

TEST(Extended, ArithmeticRoundsToNearestEven) {
    struct Case {
        const char* what;
        Outcome<Extended> (*operation)(Extended, Extended);
        Extended a, b, result;
        ExtendedFault fault;
    };
    const auto none = ExtendedFault::none;
    // The last place of 1 is 2^-63, so adding 2^-64 is a tie and goes back to the even 1. Below 1
    // the last place halves to 2^-64: subtracting 2^-65 is the tie there, while 0x1.8p-65 is three
    // quarters of a place and gives 1 - 2^-64. The thirds end in ...AB because the endless 1010
    // pattern goes on with a set bit, which rounds the last digit up. Invalid operations expect a
    // NaN with its sign set, and the sign is compared too.
    const Case cases[] = {
        {"a tie below one, to even", sumOf, x(1), 0x1p-64_x, x(1), none},
        {"past the tie", sumOf, x(1), 0x1.8p-64_x, 0x1.0000000000000002p0_x, none},
        {"a tie with an odd last bit, up", sumOf, 0x1.0000000000000002p0_x, 0x1p-64_x, 0x1.0000000000000004p0_x, none},
        {"a carry out of the top", sumOf, 0x1.fffffffffffffffep0_x, 0x1p-63_x, x(2), none},
        {"a far smaller addend only rounds", sumOf, x(1), 0x1p-200_x, x(1), none},
        {"a far smaller subtrahend only rounds", differenceOf, x(1), 0x1p-200_x, x(1), none},
        {"a subtrahend below the last place borrows", differenceOf, x(1), 0x1.8p-65_x, 0x1.fffffffffffffffep-1_x, none},
        {"a borrow to a tie, to even", differenceOf, x(1), 0x1p-65_x, x(1), none},
        {"cancellation is exact", differenceOf, 0x1.0000000000000002p0_x, x(1), 0x1p-63_x, none},
        {"x - x is +0", differenceOf, x(-3), x(-3), x(0.0L), none},
        {"-0 + -0 is -0", sumOf, x(-0.0L), x(-0.0L), x(-0.0L), none},
        {"-0 + +0 is +0", sumOf, x(-0.0L), x(0.0L), x(0.0L), none},
        {"2024 + 753", sumOf, x(2024), x(753), x(2777), none},
        {"the largest plus its last place overflows", sumOf, kMax, 0x1p16320_x, kInfinity, ExtendedFault::overflow},
        {"infinity minus infinity", differenceOf, kInfinity, kInfinity, -kNaN, ExtendedFault::invalid},
        {"one third", quotientOf, x(1), x(3), Extended::fromParts(false, 0x3FFD, 0xAAAAAAAAAAAAAAABu), none},
        {"two thirds", quotientOf, x(-2), x(3), Extended::fromParts(true, 0x3FFE, 0xAAAAAAAAAAAAAAABu), none},
        {"an exact quotient", quotientOf, x(10), x(4), x(2.5L), none},
        {"a division by zero", quotientOf, x(-5), x(0.0L), -kInfinity, ExtendedFault::divisionByZero},
        {"zero by zero", quotientOf, x(0.0L), x(-0.0L), -kNaN, ExtendedFault::invalid},
        {"a square of the last place",
         productOf,
         0x1.0000000000000002p0_x,
         0x1.0000000000000002p0_x,
         0x1.0000000000000004p0_x,
         none},
        {"the largest doubled", productOf, kMax, x(2), kInfinity, ExtendedFault::overflow},
        {"zero times infinity", productOf, x(0.0L), kInfinity, -kNaN, ExtendedFault::invalid},
        {"gradual underflow, exact",
         quotientOf,
         kSmallestNormal,
         x(2),
         Extended::fromParts(false, 0, 1ull << 62),
         none},
        {"half the smallest denormal: a tie, to zero", productOf, kSmallestDenormal, x(0.5L), x(0.0L), none},
        {"three halves of it: a tie, to two",
         productOf,
         Extended::fromParts(false, 0, 3),
         x(0.5L),
         Extended::fromParts(false, 0, 2),
         none},
        {"a denormal rounded up to the smallest normal",
         sumOf,
         Extended::fromParts(false, 0, ~0ull >> 1),
         kSmallestDenormal,
         kSmallestNormal,
         none},
        {"the last two digits of 2024", remainderOf, x(2024), x(100), x(24), none},
        {"a remainder keeps the dividend's sign", remainderOf, x(-7), x(2), x(-1), none},
        {"an exact zero remainder keeps it too", remainderOf, x(-4), x(2), x(-0.0L), none},
        {"a fractional remainder", remainderOf, x(5.5L), x(2), x(1.5L), none},
        {"far apart exponents", remainderOf, 0x1p1000_x, x(3), x(1), none},  // 2^1000 = 1 mod 3
        {"a remainder by zero", remainderOf, x(1), x(0.0L), -kNaN, ExtendedFault::invalid},
    };
    for (const Case& c : cases) {
        const Outcome<Extended> r = c.operation(c.a, c.b);
        EXPECT_SAME_BITS(r.value, c.result) << c.what;
        EXPECT_EQ(r.fault, c.fault) << c.what;
    }
}

TEST(Extended, ConversionsRoundOnceWithDenormals) {
    struct Case {
        Extended value;
        double asDouble;
        float asSingle;
    };
    // Each value goes to double and to single separately, never through one another.
    // 0x1.000001000000001p24 is 16777217 + 2^-36: as a double it loses the small part and becomes
    // 16777217, an exact tie between singles that would go to 16777216. Rounded once from the
    // extended value it lies above the tie and must give 16777218.
    const Case cases[] = {
        {x(16777217), 16777217.0, 16777216.0f},  // a tie between singles, to even
        {x(16777219), 16777219.0, 16777220.0f},
        {0x1.000001000000001p24_x, 0x1.000001p24, 16777218.0f},  // above the tie by less than a double shows
        {0x1.00000000000008p0_x, 1.0, 1.0f},                     // a tie between doubles, to even
        {0x1.00000000000018p0_x, 0x1.0000000000002p0, 1.0f},
        {0x1.fffffefffffffffep127_x, 0x1.ffffffp127, FLT_MAX},  // just below the singles' overflow
        {0x1p-150_x, 0x1p-150, 0.0f},                           // half the smallest denormal: to zero
        {0x1.8p-149_x, 0x1.8p-149, 0x1p-148f},                  // a tie between denormals, to even
        {0x1.fffffep-127_x, 0x1.fffffep-127, 0x1p-126f},        // a denormal rounded up to normal
        {0x1p-1075_x, 0.0, 0.0f},
        {-0x1.0000000000001p-1075_x, -0x1p-1074, -0.0f},
        {x(-0.0L), -0.0, -0.0f},
    };
    for (const Case& c : cases) {
        const Outcome<double> d = toDouble(c.value);
        const Outcome<float> s = toSingle(c.value);
        // Bits are compared because == would accept +0 where -0 is expected.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(d.value), std::bit_cast<std::uint64_t>(c.asDouble)) << c.value;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(s.value), std::bit_cast<std::uint32_t>(c.asSingle)) << c.value;
        // Results that shrink to a denormal or to zero are expected to carry no fault; in these
        // conversions only overflow is reported.
        EXPECT_EQ(d.fault, ExtendedFault::none) << c.value;
        EXPECT_EQ(s.fault, ExtendedFault::none) << c.value;
    }
    // FLT_MAX has an odd last bit, so the tie between it and 2^128 goes up and overflows. The same
    // holds for DBL_MAX and 2^1024 two lines below.
    EXPECT_EQ(toSingle(0x1.ffffffp127_x).fault, ExtendedFault::overflow);  // the halfway point itself
    EXPECT_EQ(toSingle(-0x1.ffffffp127_x).value, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(toDouble(0x1.fffffffffffff8p1023_x).fault, ExtendedFault::overflow);
    EXPECT_EQ(toDouble(kMax).fault, ExtendedFault::overflow);

    // Loading is exact, denormals and the extremes included.
    EXPECT_SAME_BITS(Extended{0x1p-1074}, 0x1p-1074_x);
    EXPECT_SAME_BITS(Extended{0x1p-149f}, 0x1p-149_x);
    EXPECT_SAME_BITS(Extended{DBL_MAX}, x(static_cast<long double>(DBL_MAX)));
    EXPECT_SAME_BITS(Extended{-0.0f}, x(-0.0L));
    EXPECT_SAME_BITS(Extended{std::int16_t{-32768}}, x(-32768));
    // Written as a subtraction because 2147483648 does not fit an int: its negated literal would
    // have a wider type, and the smallest int would not be what is loaded.
    EXPECT_SAME_BITS(Extended{-2147483647 - 1}, x(-2147483648.0L));
    // Sixty-four set bits just fill the significand, so the largest unsigned value loads exactly;
    // a double would have rounded it to 2^64.
    EXPECT_SAME_BITS(Extended::fromUnsigned(~0ull), 0x1.fffffffffffffffep63_x);
}

TEST(Extended, WholeNumbersAndIntegers) {
    struct Case {
        Extended value;
        Extended nearest, truncated;
    };
    // Halves go to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, and a result of zero keeps
    // the sign of its operand. The value 0x1.fffffffffffffffep62 is 2^63 - 0.5: its nearest whole
    // number is the even 2^63, which needs a higher exponent, while truncation gives 2^63 - 1.
    const Case cases[] = {
        {x(2.5L), x(2), x(2)},
        {x(3.5L), x(4), x(3)},
        {x(-2.5L), x(-2), x(-2)},
        {x(-0.5L), x(-0.0L), x(-0.0L)},
        {0x1.0000000000000004p-1_x, x(1), x(0.0L)},
        {x(-1.7L), x(-2), x(-1)},
        {0x1.fffffffffffffffep62_x, 0x1p63_x, 0x1.fffffffffffffffcp62_x},  // a carry into a new top bit
        {0x1p70_x, 0x1p70_x, 0x1p70_x},
        {kSmallestDenormal, x(0.0L), x(0.0L)},
    };
    for (const Case& c : cases) {
        EXPECT_SAME_BITS(nearestWhole(c.value).value, c.nearest) << c.value;
        EXPECT_SAME_BITS(truncatedWhole(c.value).value, c.truncated) << c.value;
    }
    // The range applies to the rounded number, not to the operand. -32768.5 is a tie that goes to
    // the even -32768 and fits, while 32767.5 goes to 32768 and does not.
    EXPECT_EQ(toInt16(x(-32768.5L)).value, -32768);
    EXPECT_EQ(toInt16(x(32767.5L)).fault, ExtendedFault::invalid);
    EXPECT_EQ(toInt32(x(2147483647.4L)).value, 2147483647);
    EXPECT_EQ(toInt32(x(-2147483648.5L)).value, -2147483647 - 1);
    EXPECT_EQ(toInt32(x(2147483647.5L)).fault, ExtendedFault::invalid);
    EXPECT_EQ(toInt32(kInfinity).fault, ExtendedFault::invalid);
    EXPECT_EQ(toInt32(kNaN).fault, ExtendedFault::invalid);
}

// Sums and remainders of whole numbers take a shorter way while both lie
// below 2^62; at that edge and past it, and for a zero result, they still
// give the exact value with its sign: +0 for an exact zero sum, the
// dividend's sign for a zero remainder.
// Conversions of values that need no rounding take a shorter way too.
TEST(Extended, WholeNumberSumsAndExactConversionsAtTheirEdges) {
    // Takes the magnitude by unsigned subtraction, which is defined for every int64_t, the most
    // negative included. It never yields -0, since zero counts as not negative; the table writes
    // that as -Extended{}.
    const auto whole = [](std::int64_t v) {
        const Extended m =
            Extended::fromUnsigned(v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v));
        return v < 0 ? -m : m;
    };
    // Twice kEdge is 2^63, one more than an int64_t holds, so those results are written as
    // literals and not through whole(). 2 * (kEdge - 1) is 2^63 - 2 and still fits.
    constexpr std::int64_t kEdge = std::int64_t{1} << 62;
    struct Case {
        Outcome<Extended> (*operation)(Extended, Extended);
        Extended a, b, result;
    };
    // The rows step across the edge with both operands below it, one on it, and both on it. The
    // last two mix a whole number with a fraction. For the remainder at the edge, 2^3 leaves 1 on
    // division by 7, so 2^62 leaves 2^2 = 4.
    const Case cases[] = {
        {sumOf, whole(kEdge - 1), whole(kEdge - 1), whole(2 * (kEdge - 1))},
        {sumOf, whole(kEdge - 1), whole(kEdge), Extended::fromUnsigned((std::uint64_t{1} << 63) - 1)},
        {sumOf, whole(kEdge), whole(1), whole(kEdge + 1)},
        {sumOf, whole(kEdge), whole(kEdge), 0x1p63_x},
        {differenceOf, whole(-kEdge), whole(kEdge), -0x1p63_x},
        {differenceOf, whole(-(kEdge - 1)), whole(kEdge - 1), whole(-2 * (kEdge - 1))},
        {sumOf, whole(5), whole(-5), Extended{}},
        {differenceOf, whole(-5), whole(-5), Extended{}},
        {differenceOf, whole(3), whole(5), whole(-2)},
        {sumOf, whole(2024), whole(753), whole(2777)},
        {remainderOf, whole(2024), whole(100), whole(24)},
        {remainderOf, whole(-7), whole(3), whole(-1)},
        {remainderOf, whole(7), whole(-3), whole(1)},
        {remainderOf, whole(-6), whole(3), -Extended{}},  // a zero remainder keeps the dividend's sign
        {remainderOf, whole(6), whole(-3), Extended{}},
        {remainderOf, whole(kEdge), whole(7), whole(kEdge % 7)},
        {sumOf, x(1.5L), whole(1), x(2.5L)},
        {differenceOf, whole(1), x(0.25L), x(0.75L)},
    };
    for (const Case& c : cases) {
        const Outcome<Extended> r = c.operation(c.a, c.b);
        EXPECT_SAME_BITS(r.value, c.result) << c.a << " and " << c.b;
        EXPECT_EQ(r.fault, ExtendedFault::none) << c.a << " and " << c.b;
    }

    EXPECT_EQ(toInt16(whole(32767)).value, 32767);
    EXPECT_EQ(toInt16(whole(-32767)).value, -32767);
    EXPECT_EQ(toInt16(whole(-32768)).value, -32768);
    EXPECT_EQ(toInt16(whole(32768)).fault, ExtendedFault::invalid);
    EXPECT_EQ(toInt32(whole(-2147483647)).value, -2147483647);
    EXPECT_EQ(toInt32(whole(2147483648)).fault, ExtendedFault::invalid);
    EXPECT_EQ(toInt32(x(1.5L)).value, 2);

    struct Exact {
        Extended value;
        float asSingle;
        double asDouble;
    };
    // The loop over these rows compares values but not faults, because 2^1023 is exact as a double
    // yet overflows a single to infinity. -16777215 is -(2^24 - 1), a whole number that uses all
    // 24 bits of a single.
    const Exact exact[] = {
        {0x1p127_x, 0x1p127f, 0x1p127},
        {0x1p-126_x, 0x1p-126f, 0x1p-126},
        {0x1p-127_x, 0x1p-127f, 0x1p-127},  // a single's denormal
        {whole(-16777215), -16777215.0f, -16777215.0},
        {0x1.fffffep127_x, FLT_MAX, 0x1.fffffep127},
        {0x1p1023_x, std::numeric_limits<float>::infinity(), 0x1p1023},
    };
    for (const Exact& c : exact) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(toSingle(c.value).value), std::bit_cast<std::uint32_t>(c.asSingle))
            << c.value;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(toDouble(c.value).value), std::bit_cast<std::uint64_t>(c.asDouble))
            << c.value;
    }
    EXPECT_EQ(toSingle(0x1p128_x).fault, ExtendedFault::overflow);
}

TEST(Extended, ComparisonsAreExact) {
    EXPECT_TRUE(x(0.0L) == x(-0.0L));
    EXPECT_TRUE(x(-0.0L) <= x(0.0L) && x(-0.0L) >= x(0.0L));
    EXPECT_TRUE(x(1) < 0x1.0000000000000002p0_x);
    EXPECT_TRUE(x(-1) > -0x1.0000000000000002p0_x);
    EXPECT_TRUE(kSmallestDenormal > x(0.0L));
    // Biased exponents 0 and 1 stand for the same scale, so these neighbours differ only by one
    // unit of the significand: 2^63 - 1 against 2^63.
    EXPECT_TRUE(kSmallestNormal > Extended::fromParts(false, 0, ~0ull >> 1));
    EXPECT_TRUE(kInfinity > kMax && -kInfinity < -kMax);
    EXPECT_EQ(kNaN <=> kNaN, std::partial_ordering::unordered);
    EXPECT_FALSE(kNaN == kNaN);
    EXPECT_TRUE(Extended{7} == 7 && Extended{7.0f} == 7.0);
}

// Supplies the run time that the operators need to raise their errors; the other tests here read
// the fault from the Outcome and do without it.
class ExtendedOperators : public ::testing::Test, protected RunTimeOnFake {};

// The operators end the program with the error that the fault stands for.
TEST_F(ExtendedOperators, RaiseTheRunTimeErrorOfTheirFault) {
    struct Case {
        const char* what;
        std::function<void()> action;
        int status;
    };
    // Status 11 is expected only for a nonzero number divided by zero. Zero by zero, a remainder
    // by zero and a NaN operand share status 6 with true overflows. Taking a magnitude raises
    // nothing, even for an infinity.
    const Case cases[] = {
        {"a sum", [] { (void)(Extended{1} + 2); }, kReturned},
        {"a division by zero", [] { (void)(Extended{1} / 0); }, kDivisionByZero},
        {"zero by zero", [] { (void)(Extended{0} / 0); }, kOverflow},
        {"an overflow", [] { (void)(kMax * 2); }, kOverflow},
        {"an overflow by subtraction", [] { (void)(-kMax - kMax); }, kOverflow},
        {"a NaN operand", [] { (void)(kNaN + 1); }, kOverflow},
        {"a remainder by zero", [] { (void)fmod(Extended{1}, 0); }, kOverflow},
        {"a whole part of a NaN", [] { (void)trunc(kNaN); }, kOverflow},
        {"the nearest whole number of a NaN", [] { (void)nearbyint(kNaN); }, kOverflow},
        {"a magnitude", [] { (void)fabs(-kInfinity); }, kReturned},
    };
    for (const Case& c : cases) EXPECT_EQ(exitStatusOf(c.action), c.status) << c.what;
    EXPECT_SAME_BITS(fmod(fabs(Extended{-2024.0f}), 100), x(24));
    Extended sum = 0.5f;
    sum += 2;
    sum *= 2;
    EXPECT_SAME_BITS(sum, x(5));
}

// ---- the 128-bit product ---------------------------------------------------

TEST(WideProduct, PiecesAgreeWithTheCompilersProductAndWithHandValues) {
    struct Case {
        std::uint64_t a, b;
        WideProduct product;
    };
    // The fourth row is (2^32 + 1)(2^32 - 1) * 2^32 = 2^96 - 2^32, which splits into a high half
    // of 2^32 - 1 and a low half of 2^64 - 2^32.
    const Case cases[] = {
        {~0ull, ~0ull, {~0ull - 1, 1}},  // (2^64 - 1)^2 = 2^128 - 2^65 + 1
        {1ull << 63, 2, {1, 0}},
        {0xFFFFFFFFull, 0xFFFFFFFFull, {0, 0xFFFFFFFE00000001ull}},
        {0x100000001ull, 0xFFFFFFFFull << 32, {0xFFFFFFFFull, 0xFFFFFFFF00000000ull}},  // carries in the middle
        {0, ~0ull, {0, 0}},
    };
    for (const Case& c : cases) {
        for (const WideProduct p : {wideProduct(c.a, c.b), wideProductFromPieces(c.a, c.b)}) {
            EXPECT_EQ(p.high, c.product.high) << std::hex << c.a << " " << c.b;
            EXPECT_EQ(p.low, c.product.low) << std::hex << c.a << " " << c.b;
        }
    }
    // The fixed seed makes a failure repeat with the same operands on every run.
    std::mt19937_64 random(64);
    for (int i = 0; i < 100000; ++i) {
        // Random widths, so that every carry between the pieces shows.
        const std::uint64_t a = random() >> (random() % 64);
        // Every other round sets the whole upper half of b, which makes the partial products large
        // and carries between them frequent.
        const std::uint64_t b = random() | (i % 2 == 0 ? 0xFFFFFFFF00000000ull : 0);
        const WideProduct wide = wideProduct(a, b);
        const WideProduct pieces = wideProductFromPieces(a, b);
        ASSERT_TRUE(wide.high == pieces.high && wide.low == pieces.low) << std::hex << a << " " << b;
    }
}

// ---- the powers-of-ten tables --------------------------------------------

// A whole number of any size, 32-bit words from the lowest.
struct BigNumber {
    // The braces make one word of value 1, not a count of words. Both powerOfTen and the remainder
    // of the long division rely on starting from 1.
    std::vector<std::uint32_t> words{1};

    // No step can overflow: a word times the factor plus the carry is at most (2^32 - 1)^2 + (2^32
    // - 1), which is below 2^64. The carry left at the end therefore fits the one word appended.
    void multiplyBy(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::uint32_t& w : words) {
            const std::uint64_t x = std::uint64_t{w} * factor + carry;
            w = static_cast<std::uint32_t>(x);
            carry = x >> 32;
        }
        if (carry != 0) words.push_back(static_cast<std::uint32_t>(carry));
    }
    void doubleIt() { multiplyBy(2); }
    // Skips zero words at the top, because subtract leaves them in place. Words {0, 1} give 32 + 1
    // = 33, and zero gives 0.
    int bitLength() const {
        for (std::size_t i = words.size(); i-- > 0;) {
            if (words[i] != 0) return static_cast<int>(32 * i) + std::bit_width(words[i]);
        }
        return 0;
    }
    // Positions outside the number read as 0, negative ones included, so exactPowerOfTen can ask
    // for 64 bits of a shorter number. The test i >= 0 must come before the shift, whose count
    // would otherwise be negative.
    bool bit(int i) const {
        const auto word = static_cast<std::size_t>(i / 32);
        return i >= 0 && word < words.size() && ((words[word] >> (i % 32)) & 1) != 0;
    }
    bool anyBitBelow(int i) const {
        for (int b = 0; b < i; ++b) {
            if (bit(b)) return true;
        }
        return false;
    }
    // Compares from the highest word down and treats absent words as zero, so differing lengths
    // and leftover zero words do no harm. Equal numbers count as at least.
    bool atLeast(const BigNumber& other) const {
        for (std::size_t i = std::max(words.size(), other.words.size()); i-- > 0;) {
            const std::uint32_t a = i < words.size() ? words[i] : 0;
            const std::uint32_t b = i < other.words.size() ? other.words[i] : 0;
            if (a != b) return a > b;
        }
        return true;
    }
    // Requires that this number is at least the other: a borrow out of the top word is dropped,
    // and words of the other beyond this one's length are not read. nextBit asks atLeast first for
    // that reason.
    void subtract(const BigNumber& other) {
        std::int64_t borrow = 0;
        for (std::size_t i = 0; i < words.size(); ++i) {
            std::int64_t x = std::int64_t{words[i]} - (i < other.words.size() ? other.words[i] : 0) - borrow;
            borrow = x < 0;
            if (x < 0) x += std::int64_t{1} << 32;
            words[i] = static_cast<std::uint32_t>(x);
        }
    }
    bool isZero() const { return bitLength() == 0; }
};

BigNumber powerOfTen(int k) {
    BigNumber n;
    for (int i = 0; i < k; ++i) n.multiplyBy(10);
    return n;
}

// The 64 leading bits from `bits` (leading bit first), rounded to nearest,
// ties to even, by the next bit and whether any bit after it is set.
Extended rounded(std::uint64_t bits, bool roundingBit, bool sticky, int leadingExponent) {
    if (roundingBit && (sticky || (bits & 1) != 0)) {
        ++bits;
        // Only 64 set bits plus one wrap to zero. The value is then the next power of two, so the
        // integer bit alone is set and the exponent rises by one.
        if (bits == 0) {
            bits = Extended::kIntegerBit;
            ++leadingExponent;
        }
    }
    // Assumes a normal result, since no denormal is formed here; the powers tested, from 1e-364 to
    // 1e308, lie well inside the extended range.
    return Extended::fromParts(false, static_cast<std::uint16_t>(leadingExponent + Extended::kExponentBias), bits);
}

// 10^k rounded to 64 bits: the leading bits of the number itself for k >= 0,
// those of the long division 1 / 10^-k otherwise.
Extended exactPowerOfTen(int k) {
    if (k >= 0) {
        const BigNumber n = powerOfTen(k);
        // The index of the top bit is also the binary exponent. For 1000, which is 1111101000 in
        // binary, top is 9; the ten bits come first and positions below 0 fill the rest with
        // zeros. Up to 10^27 the result is exact, since 5^27 has 63 bits and the factors of two
        // only move the exponent.
        const int top = n.bitLength() - 1;
        std::uint64_t bits = 0;
        for (int i = 0; i < 64; ++i) bits = bits << 1 | static_cast<std::uint64_t>(n.bit(top - i));
        return rounded(bits, n.bit(top - 64), n.anyBitBelow(top - 64), top);
    }
    const BigNumber divisor = powerOfTen(-k);
    BigNumber remainder;  // 1
    int exponent = 0;
    // One step of binary long division. The remainder is below the divisor before each step, so
    // doubled it is below twice the divisor, and one subtraction restores the rule.
    const auto nextBit = [&] {
        remainder.doubleIt();
        if (!remainder.atLeast(divisor)) return false;
        remainder.subtract(divisor);
        return true;
    };
    // Passes over the quotient's leading zeros and counts them in the exponent. For 1/10 the
    // remainder runs 2, 4, 8, 16; the fourth step is the first to reach 10, so the exponent is -4,
    // as 0.1 = 1.6 * 2^-4.
    do --exponent;
    while (!nextBit());
    // The loop above has already taken the leading 1 from the division, so only 63 more steps
    // follow.
    std::uint64_t bits = 1;
    for (int i = 1; i < 64; ++i) bits = bits << 1 | static_cast<std::uint64_t>(nextBit());
    // Taken in a statement of its own because C++ leaves the order of evaluating arguments open:
    // inside the call, isZero might look at the remainder before this step. What remains
    // afterwards stands for all later bits.
    const bool roundingBit = nextBit();
    return rounded(bits, roundingBit, !remainder.isZero(), exponent);
}

TEST(ExtendedPowersOfTen, HoldTheCorrectlyRoundedValues) {
    for (int k = 0; k < static_cast<int>(std::size(kExtendedPowersOfTen)); ++k) {
        EXPECT_SAME_BITS(kExtendedPowersOfTen[k], exactPowerOfTen(k)) << "1e" << k;
    }
    for (int i = 0; i < static_cast<int>(std::size(kCoarsePowersOfTen)); ++i) {
        // The index counts steps from the first entry, so the exponent is negative at the start of
        // the table and exactPowerOfTen goes through its division branch there.
        const int k = (kCoarsePowerFirst + i) * kCoarsePowerStep;
        EXPECT_SAME_BITS(kCoarsePowersOfTen[i], exactPowerOfTen(k)) << "1e" << k;
    }
    // The two ends against the C library's own rounding of the decimals
    // (read at run time: elsewhere the first one is no long double at all).
    if (kLongDoubleIsX87) {
        EXPECT_SAME_BITS(kCoarsePowersOfTen[0], x(std::strtold("1e-364", nullptr)));
        EXPECT_SAME_BITS(kCoarsePowersOfTen[std::size(kCoarsePowersOfTen) - 1], x(std::strtold("1e308", nullptr)));
    }
}

}  // namespace
