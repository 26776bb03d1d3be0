// Date input: the tail split at its dashes, today's date for an empty one,
// and the end of the program for one that cannot be split.
#include <gtest/gtest.h>

#include <string>

#include "calendar/calendar_state.h"
#include "calendar/date_input.h"
#include "calendar_checks.h"

namespace {

TEST_F(DateInput, ReadDateSplitsAtTheDashes) {
    struct Case {
        const char* tail;
        float firstDash, secondDash, month, day, year;
    };
    const Case cases[] = {
        {" 03-05-2024", 3, 6, 3, 5, 2024},
        {" 12-25-2023", 3, 6, 12, 25, 2023},  // day text "25-20"
        {" 1-5-2024", 2, 4, 1, 5, 2024},      // day text "5-2"
        {"    12-25-2023", 3, 6, 12, 25, 2023},
        {" -12-25-2023", 1, 4, 0, 12, 2023},  // empty month text; day text "12-"
        {" 12--2023", 3, 4, 12, -20, 2023},   // day text "-20"
        {" MAR-5-2024", 4, 6, 0, 5, 2024},
        {" 12-25-23", 3, 6, 12, 25, 5},        // year text "5-23"
        {" 12-25-2023 ", 3, 6, 12, 25, 2023},  // trailing blanks are no part of the date
        {" 03-05-2024    ", 3, 6, 3, 5, 2024},
        {" 03-05-2024\t", 3, 6, 3, 5, 24},    // a tab is kept: year text "024\t"
        {" 03-05-2024 \t ", 3, 6, 3, 5, 24},  // only the blanks after the tab go: "24 \t"
        {" 2.5-10-2023", 4, 7, 2.5f, 10, 2023},
        {" 1.00000001-1-2000", 11, 13, 1, 1, 2000},  // rounds to exactly 1 as a single
    };
    for (const Case& c : cases) {
        RunTimeOnFake run;
        run.os.setTail(c.tail);
        CalendarState s;
        readDate(s);
        EXPECT_EQ(s.firstDash, c.firstDash) << c.tail;
        EXPECT_EQ(s.secondDash, c.secondDash) << c.tail;
        EXPECT_EQ(s.month, c.month) << c.tail;
        EXPECT_EQ(s.day, c.day) << c.tail;
        EXPECT_EQ(s.year, c.year) << c.tail;
    }
}

TEST_F(DateInput, AnEmptyOrBlankTailReadsTodaysDate) {
    for (const char* tail : {"", "   "}) {
        RunTimeOnFake run;
        run.os.setTail(tail);
        run.os.date = {2024, 3, 5};
        CalendarState s;
        readDate(s);
        EXPECT_EQ(str(s.dateText), "03-05-2024");
        EXPECT_EQ(s.month, 3);
        EXPECT_EQ(s.day, 5);
        EXPECT_EQ(s.year, 2024);
    }
}

TEST_F(DateInput, ADateThatCannotBeSplitEndsTheProgram) {
    struct Case {
        const char* tail;
        int status;
    };
    const Case cases[] = {
        {" 12252023", 5},  // no dash: the month length is -1
        {" 12/25/2023", 5},
        {" 12-25", 5},        // one dash: the day length is -1
        {" 1E39-1-2024", 6},  // the month does not fit a single
        {" 1-1E39-2024", 6},
        {" 1-1-1E39", 6},  // nor the year
    };
    for (const Case& c : cases) {
        RunTimeOnFake run;
        run.os.setTail(c.tail);
        CalendarState s;
        EXPECT_EQ(exitStatusOf([&] { readDate(s); }), c.status) << c.tail;
    }
}

}  // namespace
