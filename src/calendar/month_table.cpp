/*
 * Supplies the calendar facts of the month that the later steps work from, copying them out of a
 * constant table into the shared state. The leap-year step then corrects the length of February in
 * the state alone. It has to run after the lookup, which would otherwise set the length back to
 * 28.
 */
#include "calendar/month_table.h"

#include <string_view>

#include "console/console.h"
#include "runtime/compiler.h"

namespace {

// Rows are filled by position, so the field order must match the table's columns; two swapped text
// columns would still compile.
struct MonthRow {
    Single number;
    std::string_view latinMonth;
    std::string_view englishMonth;
    // Kept in each row so that days after the Ides need no second lookup; December's row wraps
    // round to January.
    std::string_view latinNextMonth;
    std::string_view englishNextMonth;
    Single nonesDay;
    // The Ides fall eight days after the Nones in every row: 5 and 13, or 7 and 15.
    Single idesDay;
    Single monthLength;
    std::string_view monthName;
};

// clang-format off
constexpr MonthRow kMonthTable[] = {
    { 1, "Ian.", "Jan.", "Feb.", "Feb.", 5, 13, 31, "January"   },
    { 2, "Feb.", "Feb.", "Mar.", "Mar.", 5, 13, 28, "February"  },
    { 3, "Mar.", "Mar.", "Apr.", "Apr.", 7, 15, 31, "March"     },
    { 4, "Apr.", "Apr.", "Mai.", "May",  5, 13, 30, "April"     },
    { 5, "Mai.", "May",  "Iun.", "Jun.", 7, 15, 31, "May"       },
    { 6, "Iun.", "June", "Iul.", "July", 5, 13, 30, "June"      },
    { 7, "Iul.", "July", "Aug.", "Aug.", 7, 15, 31, "July"      },
    { 8, "Aug.", "Aug.", "Sep.", "Sep.", 5, 13, 31, "August"    },
    { 9, "Sep.", "Sep.", "Oct.", "Oct.", 5, 13, 30, "September" },
    {10, "Oct.", "Oct.", "Nov.", "Nov.", 7, 15, 31, "October"   },
    {11, "Nov.", "Nov.", "Dec.", "Dec.", 5, 13, 30, "November"  },
    {12, "Dec.", "Dec.", "Ian.", "Jan.", 5, 13, 31, "December"  },
};
// clang-format on

}  // namespace

FASTIKAL_OUT_OF_LINE void lookUpMonth(CalendarState& s) {
    statementHook();
    for (const MonthRow& row : kMonthTable) {
        if (compareNumbers(s.month, row.number) != Order::equal) continue;
        statementHook();
        assignText(s.latinMonth, row.latinMonth);
        statementHook();
        assignText(s.englishMonth, row.englishMonth);
        statementHook();
        assignText(s.latinNextMonth, row.latinNextMonth);
        statementHook();
        assignText(s.englishNextMonth, row.englishNextMonth);
        statementHook();
        s.nonesDay = row.nonesDay;
        statementHook();
        s.idesDay = row.idesDay;
        statementHook();
        s.monthLength = row.monthLength;
        statementHook();
        assignText(s.monthName, row.monthName);
        return;
    }
}

FASTIKAL_OUT_OF_LINE void applyLeapYearRule(CalendarState& s) {
    statementHook();
    // Other months leave here before the year is rounded, so a year too large for 32 bits raises
    // nothing in this step for them.
    if (compareNumbers(s.month, 2) != Order::equal) return;
    statementHook();
    s.leapYear = 0;
    statementHook();
    // The year is rounded before the division: 2023.5 becomes 2024 and counts as a leap year.
    if (compareLong(longRemainder(roundToLong(s.year), 4), 0) == Order::equal) {
        statementHook();
        // -1 stands for true; the tests below only ask whether the flag differs from 0.
        s.leapYear = -1;
    }
    statementHook();
    if (compareNumbers(s.leapYear, 0) != Order::equal) {
        statementHook();
        // Takes the flag back for centuries not divisible by 400: 1900 leaves 300 and loses it,
        // 2000 leaves 0 and keeps it.
        if (compareLong(longRemainder(roundToLong(s.year), 100), 0) == Order::equal &&
            compareLong(longRemainder(roundToLong(s.year), 400), 0) != Order::equal) {
            statementHook();
            s.leapYear = 0;
        }
    }
    statementHook();
    if (compareNumbers(s.leapYear, 0) != Order::equal) {
        statementHook();
        s.monthLength = 29;
    }
}
