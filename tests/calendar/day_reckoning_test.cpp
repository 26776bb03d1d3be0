// Day reckoning: the day counted towards the Kalends, Nones or Ides.
#include <gtest/gtest.h>

#include <string>

#include "calendar/calendar_state.h"
#include "calendar/day_reckoning.h"
#include "calendar/month_table.h"
#include "calendar_checks.h"

namespace {

// Holds both phrases as strings of their own, so they outlive the CalendarState that designate()
// fills and drops.
struct Designation {
    std::string latin;
    std::string english;
};

// Takes the date past the tail parser and runs the three steps in the order they depend on each
// other. The month's row gives the length, Nones and Ides; the leap-year rule may then lengthen
// February; only after that can days be counted towards March. For 14 February 2024 the length 29
// gives 29 + 2 - 14 = 17, "a.d. XVII"; with the table's 28 it would be XVI.
Designation designate(float month, float day, float year) {
    CalendarState s;
    s.month = month;
    s.day = day;
    s.year = year;
    lookUpMonth(s);
    applyLeapYearRule(s);
    reckonDay(s);
    return {str(s.latinPhrase), str(s.englishPhrase)};
}

TEST_F(DayReckoning, ReckonDayEdgeCases) {
    struct Case {
        float month, day, year;
        const char *latin, *english;
    };
    // The counts noted on the rows are target minus day, one less than the inclusive Roman
    // numeral: 2 March has 7 - 2 = 5 and reads "a.d. VI". A month without a row leaves Nones, Ides
    // and length at 0, so day 0 falls on the Nones and day -5 is again count 5.
    const Case cases[] = {
        {2, 1, 2023, "Kal. Feb.", "First day of Feb."},
        {1, 2, 2024, "a.d. IV Non. Ian.", "4th day before the Nones of Jan."},
        {3, 2, 2024, "a.d. VI Non. Mar.", "6th day before the Nones of Mar."},  // last Nones row
        {1, 4, 2024, "prid. Non. Ian.", "Day before the Nones of Jan."},
        {1, 5, 2024, "Non. Ian.", "The Nones of Jan."},
        {1, 6, 2024, "a.d. VIII Id. Ian.", "8th day before the Ides of Jan."},
        {1, 12, 2024, "prid. Id. Ian.", "Day before the Ides of Jan."},
        {3, 15, 2024, "Id. Mar.", "The Ides of Mar."},
        {1, 14, 2024, "a.d. XIX Kal. Feb.", "19th day before Feb."},  // last Kalends row
        {12, 31, 1999, "prid. Kal. Ian.", "Day before Jan."},
        {2, 28, 2023, "prid. Kal. Mar.", "Day before Mar."},
        {2, 29, 2024, "prid. Kal. Mar.", "Day before Mar."},
        {2, 14, 2024, "a.d. XVII Kal. Mar.", "17th day before Mar."},
        {2, 14, 2023, "a.d. XVI Kal. Mar.", "16th day before Mar."},
        {2, 14, 1800, "a.d. XVI Kal. Mar.", "16th day before Mar."},  // divisible by 200, not a leap year
        {5, 31, 2024, "prid. Kal. Iun.", "Day before Jun."},
        {4, 30, 2024, "prid. Kal. Mai.", "Day before May"},
        {1, 32, 2024, "", ""},  // past the month's end
        {2, 29, 2023, "", ""},  // count 0
        {2, 30, 2024, "", ""},  // count 0 in a leap year
        {4, 31, 2024, "", ""},
        {1, 0, 2024, "a.d. VI Non. Ian.", "6th day before the Nones of Jan."},  // count 5
        {3, 0, 2024, "", ""},                                                   // count 7: no such Nones row
        {1, -3, 2024, "", ""},
        {1, 2.5f, 2024, "", ""},                 // a fraction fits no row
        {0, 1, 2024, "Kal. ", "First day of "},  // no month values
        {0, 0, 2024, "Non. ", "The Nones of "},
        {0, -1, 2024, "prid. Non. ", "Day before the Nones of "},
        {0, -5, 2024, "a.d. VI Non. ", "6th day before the Nones of "},
        {0, -6, 2024, "", ""},
        {0, 2, 2024, "", ""},
    };
    for (const Case& c : cases) {
        const Designation d = designate(c.month, c.day, c.year);
        // The date is streamed because a failure inside the loop would not otherwise tell which
        // row it came from.
        EXPECT_EQ(d.latin, c.latin) << c.month << "-" << c.day << "-" << c.year;
        EXPECT_EQ(d.english, c.english) << c.month << "-" << c.day << "-" << c.year;
    }
}

}  // namespace
