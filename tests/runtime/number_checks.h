// What the number services' tests share: the run time started on the fake
// layer for each test, the statuses of the errors they raise, and a number
// read from or written to a string.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "runtime/numbers.h"
#include "test_support.h"

constexpr int kReturned = -1;
constexpr int kOverflow = 6;
constexpr int kDivisionByZero = 11;
constexpr int kTypeMismatch = 13;

class NumbersTest : public ::testing::Test, protected RunTimeOnFake {};

inline double parse(std::string_view s) { return parseNumber(TextSource(s)); }

inline std::string formatted(Single value) {
    const TempText t = formatNumber(value);
    return std::string(t.view());
}
