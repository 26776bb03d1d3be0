// An oracle for reading decimals that is neither the reader nor the C
// library: the exact value of a plain decimal text as a GMP rational, held
// against the exact halfway points on either side of a double. Where GMP is
// not built (the cross builds, Windows) `kHaveExactDecimals` is false and
// the tests that need it skip.
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#if FASTIKAL_HAVE_GMP
#include <gmp.h>
#endif

#if FASTIKAL_HAVE_GMP
constexpr bool kHaveExactDecimals = true;

// A GMP rational that frees itself.
class ExactRational {
public:
    ExactRational() { mpq_init(q_); }
    explicit ExactRational(double d) : ExactRational() { mpq_set_d(q_, d); }  // exact
    ExactRational(const ExactRational&) = delete;
    ExactRational& operator=(const ExactRational&) = delete;
    ~ExactRational() { mpq_clear(q_); }
    mpq_ptr get() { return q_; }
    mpq_srcptr get() const { return q_; }
    friend int compare(const ExactRational& a, const ExactRational& b) { return mpq_cmp(a.q_, b.q_); }

private:
    mpq_t q_;
};

// The magnitude of a text of an optional sign, digits with at most one
// point and an optional exponent after "e", "E", "d" or "D", exactly.
inline void exactMagnitudeOf(std::string_view text, ExactRational& out) {
    std::string digits = "0";
    long exponent = 0;
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool afterPoint = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            digits += c;
            exponent -= afterPoint ? 1 : 0;
        } else if (c == '.') {
            afterPoint = true;
        } else {
            break;
        }
    }
    if (i < text.size()) {
        ++i;  // the exponent letter
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        long written = 0;
        for (; i < text.size() && written < 100000; ++i) written = written * 10 + (text[i] - '0');
        exponent += negative ? -written : written;
    }
    mpz_t power;
    mpz_init(power);
    mpz_ui_pow_ui(power, 10, static_cast<unsigned long>(exponent < 0 ? -exponent : exponent));
    mpq_set_str(out.get(), digits.c_str(), 10);
    if (exponent >= 0) {
        mpz_mul(mpq_numref(out.get()), mpq_numref(out.get()), power);
    } else {
        mpz_set(mpq_denref(out.get()), power);
    }
    mpq_canonicalize(out.get());
    mpz_clear(power);
}

// The point halfway between a finite non-negative double and the next one
// up (for the largest, where an infinity would be next: 2^1024 - 2^970).
inline void halfwayAbove(double d, ExactRational& out) {
    if (d == DBL_MAX) {
        mpq_set_d(out.get(), DBL_MAX);
        ExactRational step(0x1p970);
        mpq_add(out.get(), out.get(), step.get());
        return;
    }
    const ExactRational next(std::bit_cast<double>(std::bit_cast<std::uint64_t>(d) + 1));
    mpq_set_d(out.get(), d);
    mpq_add(out.get(), out.get(), next.get());
    mpq_div_2exp(out.get(), out.get(), 1);
}

// Whether the magnitude of the text rounds to an infinity: it lies at or
// above the halfway point above the largest double (a tie goes to the even
// side, the infinity).
inline bool overflowsDouble(std::string_view text) {
    ExactRational value;
    ExactRational threshold;
    exactMagnitudeOf(text, value);
    halfwayAbove(DBL_MAX, threshold);
    return compare(value, threshold) >= 0;
}

// Whether |got| is the double nearest to the magnitude of the text, ties
// to the even significand: the value lies between the halfway points
// below and above |got|, on one of them only if |got| is even.
inline ::testing::AssertionResult roundsTo(std::string_view text, double got) {
    const double magnitude = std::fabs(got);
    ExactRational value;
    exactMagnitudeOf(text, value);
    const bool even = (std::bit_cast<std::uint64_t>(magnitude) & 1) == 0;
    ExactRational above;
    halfwayAbove(magnitude, above);
    const int againstAbove = compare(value, above);
    if (againstAbove > 0 || (againstAbove == 0 && !even)) {
        return ::testing::AssertionFailure() << "'" << text << "' lies above the halfway point above " << got;
    }
    if (magnitude != 0) {
        ExactRational below;
        halfwayAbove(std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) - 1), below);
        const int againstBelow = compare(value, below);
        if (againstBelow < 0 || (againstBelow == 0 && !even)) {
            return ::testing::AssertionFailure() << "'" << text << "' lies below the halfway point below " << got;
        }
    }
    return ::testing::AssertionSuccess();
}
#else
constexpr bool kHaveExactDecimals = false;
inline bool overflowsDouble(std::string_view) { return false; }
inline ::testing::AssertionResult roundsTo(std::string_view, double) { return ::testing::AssertionFailure(); }
#endif
