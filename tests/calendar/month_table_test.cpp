// The month table and the leap-year rule.
#include <gtest/gtest.h>

#include <string>

#include "calendar/calendar_state.h"
#include "calendar/month_table.h"
#include "calendar_checks.h"

namespace {

CalendarState lookedUp(float month, float year) {
    CalendarState s;
    s.month = month;
    s.year = year;
    lookUpMonth(s);
    applyLeapYearRule(s);
    return s;
}

// The rows checked against the calendar's own facts rather than a copy of
// the table: the names of the months, the Latin abbreviation (I for J,
// "Mai." for May), the English one (the Latin one but for the four short
// names), the next month's columns, 30 days hath September, April, June
// and November, and the Nones and Ides on the 7th and 15th in March, May,
// July and October.
TEST_F(MonthTable, MonthRowsFollowTheCalendar) {
    const std::string names[] = {"January",
                                 "February",
                                 "March",
                                 "April",
                                 "May",
                                 "June",
                                 "July",
                                 "August",
                                 "September",
                                 "October",
                                 "November",
                                 "December"};
    const auto latinOf = [&names](int m) {
        if (m == 5) return std::string("Mai.");
        std::string a = names[m - 1].substr(0, 3) + ".";
        if (a[0] == 'J') a[0] = 'I';
        return a;
    };
    const auto englishOf = [&names](int m) {
        if (m == 5 || m == 6 || m == 7) return names[m - 1];
        return names[m - 1].substr(0, 3) + ".";
    };
    for (int m = 1; m <= 12; ++m) {
        const CalendarState s = lookedUp(static_cast<float>(m), 2023);
        const int next = m % 12 + 1;
        EXPECT_EQ(str(s.monthName), names[m - 1]) << m;
        EXPECT_EQ(str(s.latinMonth), latinOf(m)) << m;
        EXPECT_EQ(str(s.englishMonth), englishOf(m)) << m;
        EXPECT_EQ(str(s.latinNextMonth), str(lookedUp(static_cast<float>(next), 2023).latinMonth)) << m;
        // Only June is written otherwise as the month that follows: "Jun.".
        EXPECT_EQ(str(s.englishNextMonth), next == 6 ? "Jun." : englishOf(next)) << m;
        const bool thirty = m == 4 || m == 6 || m == 9 || m == 11;
        EXPECT_EQ(s.monthLength, m == 2 ? 28 : thirty ? 30 : 31) << m;
        const bool late = m == 3 || m == 5 || m == 7 || m == 10;
        EXPECT_EQ(s.nonesDay, late ? 7 : 5) << m;
        EXPECT_EQ(s.idesDay, s.nonesDay + 8) << m;
    }
}

TEST_F(MonthTable, TheMonthsMakeACommonAndALeapYear) {
    for (const float year : {2023.0f, 2024.0f}) {
        float days = 0;
        for (int m = 1; m <= 12; ++m) days += lookedUp(static_cast<float>(m), year).monthLength;
        EXPECT_EQ(days, year == 2024 ? 366 : 365) << year;
    }
}

TEST_F(MonthTable, AMonthOfNoRowLeavesTheFieldsEmpty) {
    for (const float month : {0.0f, 13.0f, -1.0f, 2.5f, 1.0000001f}) {
        const CalendarState s = lookedUp(month, 2024);
        EXPECT_EQ(str(s.latinMonth), "") << month;
        EXPECT_EQ(str(s.englishMonth), "") << month;
        EXPECT_EQ(str(s.latinNextMonth), "") << month;
        EXPECT_EQ(str(s.englishNextMonth), "") << month;
        EXPECT_EQ(s.nonesDay, 0) << month;
        EXPECT_EQ(s.idesDay, 0) << month;
        EXPECT_EQ(s.monthLength, 0) << month;
        EXPECT_EQ(str(s.monthName), "") << month;
        EXPECT_EQ(s.leapYear, 0) << month;
    }
}

TEST_F(MonthTable, FebruaryFollowsTheGregorianRuleOnTheRoundedYear) {
    struct Case {
        float month, year, length, leapYear;
    };
    const Case cases[] = {
        {2, 1900, 28, 0},
        {2, 2100, 28, 0},
        {2, 2000, 29, -1},
        {2, 1600, 29, -1},
        {2, 2024, 29, -1},
        {2, 2023, 28, 0},
        {2, 0, 29, -1},
        {2, -4, 29, -1},
        {2, -100, 28, 0},
        {2, -400, 29, -1},
        {2, 1800, 28, 0},  // divisible by 200, not by 400
        {2, 2200, 28, 0},
        {2, -200, 28, 0},
        {2, 2023.5f, 29, -1},  // rounds half to even: 2024
        {2, 2022.5f, 28, 0},   // 2022
        {2, 2025.5f, 28, 0},   // 2026
        {1, 2024, 31, 0},      // other months keep the table's length
        {2.5f, 2024, 0, 0},    // no month, no rule
    };
    for (const Case& c : cases) {
        CalendarState s;
        s.month = c.month;
        s.year = c.year;
        lookUpMonth(s);
        applyLeapYearRule(s);
        EXPECT_EQ(s.monthLength, c.length) << c.month << " " << c.year;
        EXPECT_EQ(s.leapYear, c.leapYear) << c.month << " " << c.year;
    }
}

TEST_F(MonthTable, AFebruaryYearBeyond32BitsOverflows) {
    CalendarState s;
    s.month = 2;
    s.year = 9E20f;
    lookUpMonth(s);
    EXPECT_EQ(exitStatusOf([&] { applyLeapYearRule(s); }), 6);
    // Outside February the year is not converted: no error, the table's length.
    s.month = 3;
    lookUpMonth(s);
    EXPECT_EQ(exitStatusOf([&] { applyLeapYearRule(s); }), -1);
    EXPECT_EQ(s.monthLength, 31);
    EXPECT_EQ(s.leapYear, 0);
}

}  // namespace
