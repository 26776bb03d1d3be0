// Extended against the x87, bit for bit: every operation over generated
// operands aimed at the hard cases (ties, carries out of the significand,
// the edges of the single, double and extended ranges, denormals, signed
// zeros, infinities and overflows). Built only where long double is the
// x87 type.
//
// What the x87 does with its exceptions masked is the reference: an
// overflow gives an infinity, a division by zero an infinity, an invalid
// operation the negative quiet NaN. Extended gives the same bits and names
// the fault, which is checked against what the hardware result shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "long_double_bridge.h"
#include "runtime/extended.h"

namespace {

constexpr int kDraws = 10'000'000;

static_assert(kLongDoubleIsX87, "the oracle is the x87 type");

bool sameBits(Extended a, Extended b) {
    return a.negative() == b.negative() && a.biasedExponent() == b.biasedExponent() &&
           a.significand() == b.significand();
}

// Operands drawn from a mixture of the places where rounding goes wrong.
class OperandSource {
public:
    explicit OperandSource(std::uint64_t seed) : random_(seed) {}

    std::uint64_t bits() { return random_(); }
    unsigned below(unsigned n) { return static_cast<unsigned>(random_() % n); }

    Extended next() { return withExponent(exponent()); }

    // A partner for a: half of the time with a nearby exponent, so that
    // sums cancel, carry and tie.
    Extended partner(Extended a) {
        if (a.biasedExponent() == 0 || a.biasedExponent() == Extended::kSpecialExponent || below(2) == 0) return next();
        const int e = static_cast<int>(a.biasedExponent()) + static_cast<int>(below(141)) - 70;
        return withExponent(std::clamp(e, 1, 0x7FFE));
    }

    // Values around the whole numbers and the 16- and 32-bit ranges.
    Extended nearWhole() { return withExponent(Extended::kExponentBias - 2 + static_cast<int>(below(70))); }

    std::uint64_t significand() {
        const std::uint64_t r = random_() | Extended::kIntegerBit;
        switch (below(8)) {
            case 0:  // a few leading bits: exact sums and products, ties
                return r & ~std::uint64_t{0} << below(64);
            case 1: {  // a tie or its neighbours when rounded to single or double
                const int dropped = below(2) == 0 ? 40 : 11;
                const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
                const std::uint64_t tails[] = {0, half, half + 1, half - 1, 1, (half << 1) - 1};
                return (r & ~std::uint64_t{0} << dropped) | tails[below(6)];
            }
            case 2:
                return ~std::uint64_t{0};
            case 3:
                return Extended::kIntegerBit | (below(2) == 0 ? 0 : below(1024));
            default:
                return r;
        }
    }

private:
    int exponent() {
        constexpr int kBias = Extended::kExponentBias;
        switch (below(12)) {
            case 0:
                return 1 + static_cast<int>(below(0x7FFE));
            case 1:  // the single range's edges: overflow, denormals, underflow
                return kBias + (below(2) == 0 ? 120 + static_cast<int>(below(10)) : -152 + static_cast<int>(below(30)));
            case 2:  // the double range's edges
                return kBias +
                       (below(2) == 0 ? 1015 + static_cast<int>(below(12)) : -1078 + static_cast<int>(below(60)));
            case 3:  // near overflow of the extended range
                return 0x7FFE - static_cast<int>(below(70));
            case 4:  // tiny, and extended denormals
                return static_cast<int>(below(70));
            case 5:
                return -1;  // a zero
            case 6:
                return below(16) == 0 ? Extended::kSpecialExponent : kBias + static_cast<int>(below(64));
            default:
                return kBias - 70 + static_cast<int>(below(141));
        }
    }

    Extended withExponent(int biased) {
        const bool negative = below(2) == 0;
        if (biased < 0) return Extended::fromParts(negative, 0, 0);
        if (biased == Extended::kSpecialExponent) return Extended::fromParts(negative, biased, Extended::kIntegerBit);
        if (biased == 0) return Extended::fromParts(negative, 0, significand() >> (1 + below(63)));
        return Extended::fromParts(negative, static_cast<std::uint16_t>(biased), significand());
    }

    std::mt19937_64 random_;
};

// Counts the draws that differ and keeps the first few for the message.
class Mismatches {
public:
    template <typename Describe>
    void check(bool same, Describe&& describe) {
        if (same) return;
        if (++count_ <= 5) {
            std::ostringstream line;
            describe(line);
            report_ += line.str() + "\n";
        }
    }
    int count() const { return count_; }
    const std::string& report() const { return report_; }

private:
    int count_ = 0;
    std::string report_;
};

#define EXPECT_NO_MISMATCH(m) EXPECT_EQ((m).count(), 0) << (m).report()

bool finite(Extended x) { return !x.isNaN() && !x.isInfinite(); }

// The fault that the hardware's masked result shows.
ExtendedFault faultShown(long double result, Extended a, Extended b, bool dividing) {
    if (std::isnan(result)) return ExtendedFault::invalid;
    if (std::isinf(result) && finite(a) && finite(b)) {
        return dividing && b.isZero() ? ExtendedFault::divisionByZero : ExtendedFault::overflow;
    }
    return ExtendedFault::none;
}

void checkBinary(std::uint64_t seed, const std::function<Outcome<Extended>(Extended, Extended)>& ours,
                 const std::function<long double(long double, long double)>& hardware, bool dividing = false) {
    OperandSource source(seed);
    Mismatches m;
    for (int i = 0; i < kDraws; ++i) {
        const Extended a = source.next();
        const Extended b = i % 16 == 0 ? Extended::fromParts(source.below(2) == 0, 0, 0) : source.partner(a);
        const Outcome<Extended> got = ours(a, b);
        const long double want = hardware(toLongDouble(a), toLongDouble(b));
        const ExtendedFault fault = faultShown(want, a, b, dividing);
        m.check(sameBits(got.value, fromLongDouble(want)) && got.fault == fault, [&](std::ostream& out) {
            out << a << " and " << b << ": got " << got.value << " fault " << static_cast<int>(got.fault)
                << ", the x87 " << fromLongDouble(want) << " fault " << static_cast<int>(fault);
        });
    }
    EXPECT_NO_MISMATCH(m);
}

TEST(ExtendedOracle, Sum) {
    checkBinary(1, sumOf, [](long double a, long double b) { return a + b; });
}

TEST(ExtendedOracle, Difference) {
    checkBinary(2, differenceOf, [](long double a, long double b) { return a - b; });
}

TEST(ExtendedOracle, Product) {
    checkBinary(3, productOf, [](long double a, long double b) { return a * b; });
}

TEST(ExtendedOracle, Quotient) {
    checkBinary(
        4, quotientOf, [](long double a, long double b) { return a / b; }, true);
}

TEST(ExtendedOracle, Remainder) {
    checkBinary(5, remainderOf, [](long double a, long double b) { return std::fmod(a, b); });
}

void checkWhole(std::uint64_t seed, const std::function<Outcome<Extended>(Extended)>& ours,
                const std::function<long double(long double)>& hardware) {
    OperandSource source(seed);
    Mismatches m;
    for (int i = 0; i < kDraws; ++i) {
        const Extended a = i % 4 == 0 ? source.next() : source.nearWhole();
        const Outcome<Extended> got = ours(a);
        const long double want = hardware(toLongDouble(a));
        m.check(sameBits(got.value, fromLongDouble(want)) && got.fault == ExtendedFault::none,
                [&](std::ostream& out) { out << a << ": got " << got.value << ", the x87 " << fromLongDouble(want); });
    }
    EXPECT_NO_MISMATCH(m);
}

TEST(ExtendedOracle, NearestWholeIsHalfToEven) {
    checkWhole(6, nearestWhole, [](long double a) { return std::nearbyint(a); });
}

TEST(ExtendedOracle, TruncatedWhole) {
    checkWhole(7, truncatedWhole, [](long double a) { return std::trunc(a); });
}

template <typename Narrow, typename Bits>
void checkNarrowing(std::uint64_t seed, Outcome<Narrow> (*ours)(Extended)) {
    OperandSource source(seed);
    Mismatches m;
    for (int i = 0; i < kDraws; ++i) {
        const Extended a = source.next();
        const Outcome<Narrow> got = ours(a);
        const auto want = static_cast<Narrow>(toLongDouble(a));
        const ExtendedFault fault = std::isinf(want) && finite(a) ? ExtendedFault::overflow : ExtendedFault::none;
        m.check(std::bit_cast<Bits>(got.value) == std::bit_cast<Bits>(want) && got.fault == fault,
                [&](std::ostream& out) {
                    out << a << ": got " << std::hexfloat << got.value << " fault " << static_cast<int>(got.fault)
                        << ", the x87 " << want;
                });
    }
    EXPECT_NO_MISMATCH(m);
}

TEST(ExtendedOracle, ToSingle) { checkNarrowing<float, std::uint32_t>(8, toSingle); }

TEST(ExtendedOracle, ToDouble) { checkNarrowing<double, std::uint64_t>(9, toDouble); }

TEST(ExtendedOracle, FromSingleAndDouble) {
    OperandSource source(10);
    Mismatches m;
    for (int i = 0; i < kDraws; ++i) {
        // Every pattern, NaNs among them; the double's exponent field is
        // drawn as often at its ends as in between.
        const auto singleBits = static_cast<std::uint32_t>(source.bits());
        const float single = std::bit_cast<float>(singleBits);
        std::uint64_t doubleBits = source.bits();
        if (source.below(2) == 0) {
            const std::uint64_t ends[] = {0, 1, 2, 0x7FE, 0x7FF};
            doubleBits = (doubleBits & 0x800FFFFFFFFFFFFFu) | ends[source.below(5)] << 52;
        }
        const double wide = std::bit_cast<double>(doubleBits);
        m.check(sameBits(Extended{single}, fromLongDouble(static_cast<long double>(single))),
                [&](std::ostream& out) { out << "single " << std::hex << singleBits << ": got " << Extended{single}; });
        m.check(sameBits(Extended{wide}, fromLongDouble(static_cast<long double>(wide))),
                [&](std::ostream& out) { out << "double " << std::hex << doubleBits << ": got " << Extended{wide}; });
    }
    EXPECT_NO_MISMATCH(m);
}

TEST(ExtendedOracle, FromIntegers) {
    Mismatches m;
    for (int v = -32768; v <= 32767; ++v) {
        const auto value = static_cast<std::int16_t>(v);
        m.check(sameBits(Extended{value}, fromLongDouble(static_cast<long double>(value))),
                [&](std::ostream& out) { out << "int16 " << v << ": got " << Extended{value}; });
    }
    OperandSource source(11);
    for (int i = 0; i < kDraws; ++i) {
        // Magnitudes of every width, so that each leading-bit position shows.
        const auto value = static_cast<std::int32_t>((source.bits() >> 33) >> source.below(32));
        const std::int32_t signedValue = source.below(2) == 0 ? value : -value;
        m.check(sameBits(Extended{signedValue}, fromLongDouble(static_cast<long double>(signedValue))),
                [&](std::ostream& out) { out << "int32 " << signedValue << ": got " << Extended{signedValue}; });
    }
    m.check(sameBits(Extended{-2147483647 - 1}, fromLongDouble(-2147483648.0L)),
            [&](std::ostream& out) { out << "int32 minimum: got " << Extended{-2147483647 - 1}; });
    EXPECT_NO_MISMATCH(m);
}

template <typename Integer>
void checkToInteger(std::uint64_t seed, Outcome<Integer> (*ours)(Extended)) {
    OperandSource source(seed);
    Mismatches m;
    for (int i = 0; i < kDraws; ++i) {
        const Extended a = i % 8 == 0 ? source.next() : source.nearWhole();
        const Outcome<Integer> got = ours(a);
        const long double whole = std::nearbyint(toLongDouble(a));
        const bool inRange =
            whole >= std::numeric_limits<Integer>::min() && whole <= std::numeric_limits<Integer>::max();
        const bool same = inRange ? got.fault == ExtendedFault::none && got.value == static_cast<Integer>(whole)
                                  : got.fault == ExtendedFault::invalid;
        m.check(same, [&](std::ostream& out) {
            out << a << ": got " << got.value << " fault " << static_cast<int>(got.fault) << ", the x87 " << whole;
        });
    }
    EXPECT_NO_MISMATCH(m);
}

TEST(ExtendedOracle, ToInt16) { checkToInteger<std::int16_t>(12, toInt16); }

TEST(ExtendedOracle, ToInt32) { checkToInteger<std::int32_t>(13, toInt32); }

TEST(ExtendedOracle, Comparisons) {
    OperandSource source(14);
    Mismatches m;
    for (int i = 0; i < kDraws; ++i) {
        const Extended a = source.next();
        // Equal values and neighbours in the last place come up often.
        Extended b = source.partner(a);
        if (i % 4 == 0 && finite(a)) {
            // No step past the significand's top, nor out of the denormals.
            const bool atTop = (a.significand() << 1) == ~std::uint64_t{0} << 1;
            b = Extended::fromParts(a.negative() != (i % 8 == 0 && a.isZero()),
                                    a.biasedExponent(),
                                    a.significand() + (atTop ? 0 : source.below(2)));
        }
        const long double x = toLongDouble(a);
        const long double y = toLongDouble(b);
        const std::partial_ordering want = x < y    ? std::partial_ordering::less
                                           : x > y  ? std::partial_ordering::greater
                                           : x == y ? std::partial_ordering::equivalent
                                                    : std::partial_ordering::unordered;
        const std::partial_ordering got = a <=> b;
        m.check(got == want && (a == b) == (x == y), [&](std::ostream& out) { out << a << " against " << b; });
    }
    EXPECT_NO_MISMATCH(m);
}

}  // namespace
