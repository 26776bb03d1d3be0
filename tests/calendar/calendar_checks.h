// What the calendar steps' tests share: the run time started on the fake
// layer for each test, a text as a string, and a numeral read back.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>

#include "runtime/text.h"
#include "test_support.h"

class CalendarTest : public ::testing::Test, protected RunTimeOnFake {};
// One fixture name for each step, so that `ctest -R '^DateInput\.'` runs
// that step's cases and nothing else.
class DateInput : public CalendarTest {};
class MonthTable : public CalendarTest {};
class DayReckoning : public CalendarTest {};
class RomanNumeral : public CalendarTest {};
class OutputLines : public CalendarTest {};

inline std::string str(const Text& t) { return std::string(t.view()); }

// Reads a numeral back by the usual subtractive rule.
inline int readRoman(const std::string& text) {
    const std::map<char, int> worth = {{'I', 1}, {'V', 5}, {'X', 10}, {'L', 50}, {'C', 100}, {'D', 500}, {'M', 1000}};
    int total = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int v = worth.at(text[i]);
        const int next = i + 1 < text.size() ? worth.at(text[i + 1]) : 0;
        total += v < next ? -v : v;
    }
    return total;
}
