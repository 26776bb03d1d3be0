// The month table and the leap-year rule.
#include <gtest/gtest.h>

#include <string>

#include "calendar/calendar_state.h"
#include "calendar/month_table.h"
#include "calendar_checks.h"

namespace {

TEST_F(MonthTable, MonthLookUpFillsTheRowOrNothing) {
    struct Case {
        float month;
        const char *latin, *english, *latinNext, *englishNext;
        float nones, ides, length;
        const char* name;
    };
    const Case cases[] = {
        {1, "Ian.", "Jan.", "Feb.", "Feb.", 5, 13, 31, "January"},
        {4, "Apr.", "Apr.", "Mai.", "May", 5, 13, 30, "April"},
        {5, "Mai.", "May", "Iun.", "Jun.", 7, 15, 31, "May"},
        {6, "Iun.", "June", "Iul.", "July", 5, 13, 30, "June"},
        {9, "Sep.", "Sep.", "Oct.", "Oct.", 5, 13, 30, "September"},
        {10, "Oct.", "Oct.", "Nov.", "Nov.", 7, 15, 31, "October"},
        {12, "Dec.", "Dec.", "Ian.", "Jan.", 5, 13, 31, "December"},
        {0, "", "", "", "", 0, 0, 0, ""},
        {13, "", "", "", "", 0, 0, 0, ""},
        {-1, "", "", "", "", 0, 0, 0, ""},
        {2.5f, "", "", "", "", 0, 0, 0, ""},
    };
    for (const Case& c : cases) {
        CalendarState s;
        s.month = c.month;
        lookUpMonth(s);
        EXPECT_EQ(str(s.latinMonth), c.latin) << c.month;
        EXPECT_EQ(str(s.englishMonth), c.english) << c.month;
        EXPECT_EQ(str(s.latinNextMonth), c.latinNext) << c.month;
        EXPECT_EQ(str(s.englishNextMonth), c.englishNext) << c.month;
        EXPECT_EQ(s.nonesDay, c.nones) << c.month;
        EXPECT_EQ(s.idesDay, c.ides) << c.month;
        EXPECT_EQ(s.monthLength, c.length) << c.month;
        EXPECT_EQ(str(s.monthName), c.name) << c.month;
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
    s.month = 3;
    applyLeapYearRule(s);  // not converted outside February
}

}  // namespace
