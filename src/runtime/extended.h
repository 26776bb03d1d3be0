// The extended-precision number in which expressions are evaluated: a sign,
// a 15-bit exponent and a 64-bit significand with its integer bit written
// out, the layout of the x87 extended format. Every operation rounds to
// nearest with ties to even in plain integer arithmetic, so a result is the
// same bits on every processor, whatever its own floating-point unit does.
//
// The operators raise run-time errors themselves: 6 for an overflow or an
// invalid operation (a NaN operand among them), 11 for a division by zero.
// The functions that return an Outcome report the fault instead, for the
// run time's own use and for the tests.
#pragma once

#include <bit>
#include <compare>
#include <concepts>
#include <cstdint>
#include <limits>

enum class ExtendedFault : std::uint8_t { none, invalid, divisionByZero, overflow };

// A result and what went wrong in making it. The fault may sit in the
// value's tail padding, so that the pair fits in two registers.
template <typename Value>
struct Outcome {
    [[no_unique_address]] Value value;
    ExtendedFault fault;
};

// The types that an Extended holds exactly, and so converts from implicitly.
// Wider integers and wider floating types are left out on purpose: they
// would lose bits without a word.
template <typename T>
concept LoadsExactly =
    std::same_as<T, std::int16_t> || std::same_as<T, std::int32_t> || std::same_as<T, float> || std::same_as<T, double>;

class Extended {
public:
    static constexpr int kExponentBias = 16383;
    static constexpr std::uint16_t kSpecialExponent = 0x7FFF;  // infinities and NaNs
    static constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;

    constexpr Extended() noexcept = default;  // +0
    template <LoadsExactly T>
    constexpr Extended(T value) noexcept  // NOLINT(google-explicit-constructor): loading is exact
        : Extended(load(value)) {}

    // The value with these fields as they are stored. A biased exponent of 0
    // is a denormal (integer bit clear); any other finite one has the
    // integer bit set.
    static constexpr Extended fromParts(bool negative, std::uint16_t biasedExponent,
                                        std::uint64_t significand) noexcept {
        Extended x;
        x.significand_ = significand;
        x.signAndExponent_ = static_cast<std::uint16_t>((negative ? 0x8000u : 0u) | (biasedExponent & 0x7FFFu));
        return x;
    }
    // Exact, since the significand has 64 bits.
    static constexpr Extended fromUnsigned(std::uint64_t value) noexcept {
        if (value == 0) return {};
        const int zeros = std::countl_zero(value);
        return fromParts(false, static_cast<std::uint16_t>(kExponentBias + 63 - zeros), value << zeros);
    }

    constexpr bool negative() const noexcept { return (signAndExponent_ & 0x8000u) != 0; }
    constexpr std::uint16_t biasedExponent() const noexcept { return signAndExponent_ & 0x7FFFu; }
    constexpr std::uint64_t significand() const noexcept { return significand_; }
    constexpr bool isNaN() const noexcept { return biasedExponent() == kSpecialExponent && significand_ << 1 != 0; }
    constexpr bool isInfinite() const noexcept {
        return biasedExponent() == kSpecialExponent && significand_ << 1 == 0;
    }
    constexpr bool isZero() const noexcept { return biasedExponent() == 0 && significand_ == 0; }

    friend Extended operator+(Extended a, Extended b);
    friend Extended operator-(Extended a, Extended b);
    friend Extended operator*(Extended a, Extended b);
    friend Extended operator/(Extended a, Extended b);
    friend constexpr Extended operator-(Extended a) noexcept {
        return fromParts(!a.negative(), a.biasedExponent(), a.significand());
    }
    Extended& operator+=(Extended b) { return *this = *this + b; }
    Extended& operator-=(Extended b) { return *this = *this - b; }
    Extended& operator*=(Extended b) { return *this = *this * b; }
    Extended& operator/=(Extended b) { return *this = *this / b; }

    // Exact comparisons: +0 equals -0, and a NaN is unordered (the run
    // time's compareNumbers raises for it).
    friend constexpr std::partial_ordering operator<=>(Extended a, Extended b) noexcept {
        if (a.isNaN() || b.isNaN()) return std::partial_ordering::unordered;
        if (a.isZero() && b.isZero()) return std::partial_ordering::equivalent;
        if (a.negative() != b.negative()) {
            return a.negative() ? std::partial_ordering::less : std::partial_ordering::greater;
        }
        // Magnitudes, the infinities above them, order as their exponent
        // and significand fields do.
        const std::strong_ordering magnitude = a.biasedExponent() != b.biasedExponent()
                                                   ? a.biasedExponent() <=> b.biasedExponent()
                                                   : a.significand() <=> b.significand();
        if (!a.negative()) return magnitude;
        return std::is_lt(magnitude)   ? std::partial_ordering::greater
               : std::is_gt(magnitude) ? std::partial_ordering::less
                                       : std::partial_ordering::equivalent;
    }
    friend constexpr bool operator==(Extended a, Extended b) noexcept { return std::is_eq(a <=> b); }

    // The magnitude; exact.
    friend constexpr Extended fabs(Extended a) noexcept {
        return fromParts(false, a.biasedExponent(), a.significand());
    }
    // The whole number toward zero, and the nearest one (ties to even); both
    // keep the sign of a zero result. Raise 6 for a NaN.
    friend Extended trunc(Extended a);
    friend Extended nearbyint(Extended a);
    // a - n×b for the whole number n nearest zero that leaves the sign of a:
    // exact. Raises 6 for an infinite a, a zero b or a NaN.
    friend Extended fmod(Extended a, Extended b);

private:
    // Sign, exponent and fraction fields of an IEEE binary format, widened.
    static constexpr Extended loadBinary(bool negative, std::uint32_t exponentField, std::uint64_t fraction,
                                         int fractionBits, int exponentBias, std::uint32_t specialExponent) noexcept {
        const int shift = 63 - fractionBits;
        if (exponentField == specialExponent) {
            // A NaN comes in quiet, its payload kept at the top of the fraction.
            const std::uint64_t quiet = fraction != 0 ? std::uint64_t{1} << 62 : 0;
            return fromParts(negative, kSpecialExponent, kIntegerBit | quiet | fraction << shift);
        }
        if (exponentField == 0) {
            if (fraction == 0) return fromParts(negative, 0, 0);
            const int zeros = std::countl_zero(fraction);
            const int exponent = 63 - zeros - fractionBits - exponentBias + 1;  // of the leading bit
            return fromParts(negative, static_cast<std::uint16_t>(exponent + kExponentBias), fraction << zeros);
        }
        const int exponent = static_cast<int>(exponentField) - exponentBias;
        return fromParts(
            negative, static_cast<std::uint16_t>(exponent + kExponentBias), kIntegerBit | fraction << shift);
    }
    template <typename T>
    static constexpr Extended load(T value) noexcept {
        if constexpr (std::same_as<T, double>) {
            const auto bits = std::bit_cast<std::uint64_t>(value);
            return loadBinary(bits >> 63 != 0, (bits >> 52) & 0x7FF, bits & 0xFFFFFFFFFFFFFu, 52, 1023, 0x7FF);
        } else if constexpr (std::same_as<T, float>) {
            const auto bits = std::bit_cast<std::uint32_t>(value);
            return loadBinary(bits >> 31 != 0, (bits >> 23) & 0xFF, bits & 0x7FFFFFu, 23, 127, 0xFF);
        } else {
            const bool negative = value < 0;
            const std::uint64_t magnitude =
                negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
            const Extended x = fromUnsigned(magnitude);
            return fromParts(negative && magnitude != 0, x.biasedExponent(), x.significand());
        }
    }

    std::uint64_t significand_ = 0;
    std::uint16_t signAndExponent_ = 0;
};

// The operations without the raise: each reports what went wrong, with the
// value the x87 would leave when its exceptions are masked (an infinity for
// an overflow or a division by zero, a NaN for an invalid operation).
Outcome<Extended> sumOf(Extended a, Extended b) noexcept;
Outcome<Extended> differenceOf(Extended a, Extended b) noexcept;
Outcome<Extended> productOf(Extended a, Extended b) noexcept;
Outcome<Extended> quotientOf(Extended a, Extended b) noexcept;
Outcome<Extended> remainderOf(Extended a, Extended b) noexcept;
Outcome<Extended> nearestWhole(Extended a) noexcept;    // ties to even
Outcome<Extended> truncatedWhole(Extended a) noexcept;  // toward zero

// To nearest, ties to even, with the denormals of the narrower format; an
// overflow gives an infinity and reports it. A NaN keeps the top of its
// payload and reports nothing, as the hardware does.
Outcome<float> toSingle(Extended a) noexcept;
Outcome<double> toDouble(Extended a) noexcept;
// To the nearest whole number, ties to even; one out of range (or a NaN or
// an infinity) is invalid and gives the type's most negative value.
Outcome<std::int16_t> toInt16(Extended a) noexcept;
Outcome<std::int32_t> toInt32(Extended a) noexcept;

template <>
class std::numeric_limits<Extended> {
public:
    static constexpr bool is_specialized = true;
    static constexpr bool is_signed = true;
    static constexpr bool has_infinity = true;
    static constexpr bool has_quiet_NaN = true;
    static constexpr int digits = 64;
    static constexpr int radix = 2;
    static constexpr Extended min() noexcept { return Extended::fromParts(false, 1, Extended::kIntegerBit); }
    static constexpr Extended max() noexcept { return Extended::fromParts(false, 0x7FFE, ~std::uint64_t{0}); }
    static constexpr Extended lowest() noexcept { return -max(); }
    static constexpr Extended denorm_min() noexcept { return Extended::fromParts(false, 0, 1); }
    static constexpr Extended epsilon() noexcept {
        return Extended::fromParts(false, Extended::kExponentBias - 63, Extended::kIntegerBit);
    }
    static constexpr Extended infinity() noexcept {
        return Extended::fromParts(false, Extended::kSpecialExponent, Extended::kIntegerBit);
    }
    static constexpr Extended quiet_NaN() noexcept {
        return Extended::fromParts(
            false, Extended::kSpecialExponent, Extended::kIntegerBit | Extended::kIntegerBit >> 1);
    }
};
