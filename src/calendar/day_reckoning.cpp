/*
 * Turns the day number into a Latin and an English phrase by placing it against the month's Nones
 * and Ides. The three fixed days take their phrase directly; between them the distance to the next
 * one is stored in the state and looked up in a table for that stretch. The month's names, Nones,
 * Ides and length must already be in the state, February's leap day included, because the stretch
 * after the Ides is measured from the month's end.
 */
#include "calendar/day_reckoning.h"

#include <span>
#include <string_view>

#include "console/console.h"
#include "runtime/compiler.h"

namespace {

struct PhraseRow {
    // The plain distance in days, one less than the Roman numeral beside it, which counts both
    // ends: the 3rd with Nones on the 5th is 2 days off and reads III.
    Single count;
    // Both prefixes end in a blank, since the month is appended directly.
    std::string_view latinPrefix;
    std::string_view englishPrefix;
};

// Five rows are enough: the longest distance is from the 2nd to Nones on the 7th.
constexpr PhraseRow kNonesTable[] = {
    {1, "prid. Non. ", "Day before the Nones of "},
    {2, "a.d. III Non. ", "3rd day before the Nones of "},
    {3, "a.d. IV Non. ", "4th day before the Nones of "},
    {4, "a.d. V Non. ", "5th day before the Nones of "},
    {5, "a.d. VI Non. ", "6th day before the Nones of "},
};

// The day after the Nones is the farthest from the Ides, always 7 days: the 6th with Ides on the
// 13th.
constexpr PhraseRow kIdesTable[] = {
    {1, "prid. Id. ", "Day before the Ides of "},
    {2, "a.d. III Id. ", "3rd day before the Ides of "},
    {3, "a.d. IV Id. ", "4th day before the Ides of "},
    {4, "a.d. V Id. ", "5th day before the Ides of "},
    {5, "a.d. VI Id. ", "6th day before the Ides of "},
    {6, "a.d. VII Id. ", "7th day before the Ides of "},
    {7, "a.d. VIII Id. ", "8th day before the Ides of "},
};

// The English prefixes name no Kalends: the next month follows "before".
constexpr PhraseRow kKalendsTable[] = {
    {1, "prid. Kal. ", "Day before "},
    {2, "a.d. III Kal. ", "3rd day before "},
    {3, "a.d. IV Kal. ", "4th day before "},
    {4, "a.d. V Kal. ", "5th day before "},
    {5, "a.d. VI Kal. ", "6th day before "},
    {6, "a.d. VII Kal. ", "7th day before "},
    {7, "a.d. VIII Kal. ", "8th day before "},
    {8, "a.d. IX Kal. ", "9th day before "},
    {9, "a.d. X Kal. ", "10th day before "},
    {10, "a.d. XI Kal. ", "11th day before "},
    {11, "a.d. XII Kal. ", "12th day before "},
    {12, "a.d. XIII Kal. ", "13th day before "},
    {13, "a.d. XIV Kal. ", "14th day before "},
    {14, "a.d. XV Kal. ", "15th day before "},
    {15, "a.d. XVI Kal. ", "16th day before "},
    {16, "a.d. XVII Kal. ", "17th day before "},
    {17, "a.d. XVIII Kal. ", "18th day before "},
    {18, "a.d. XIX Kal. ", "19th day before "},
};

// Both phrases from the row whose count equals `count` exactly; none when
// no row does.
void phraseFromTable(CalendarState& s, std::span<const PhraseRow> table, Single count, const Text& latinMonth,
                     const Text& englishMonth) {
    statementHook();
    for (const PhraseRow& row : table) {
        // Counts are unique within a table, so the first match is the only one; a count such as
        // 2.5 or -4 runs through to the end and assigns nothing.
        if (compareNumbers(count, row.count) != Order::equal) continue;
        statementHook();
        assignText(s.latinPhrase, concatText(row.latinPrefix, latinMonth));
        statementHook();
        assignText(s.englishPhrase, concatText(row.englishPrefix, englishMonth));
        return;
    }
}

void namedDay(CalendarState& s, std::string_view latinPrefix, std::string_view englishPrefix) {
    statementHook();
    assignText(s.latinPhrase, concatText(latinPrefix, s.latinMonth));
    statementHook();
    assignText(s.englishPhrase, concatText(englishPrefix, s.englishMonth));
}

}  // namespace

FASTIKAL_OUT_OF_LINE void reckonDay(CalendarState& s) {
    statementHook();
    // Must come before the Nones test: day 1 is also less than the Nones and would otherwise be
    // counted towards them.
    if (compareNumbers(s.day, 1) == Order::equal) {
        namedDay(s, "Kal. ", "First day of ");
    } else if (compareNumbers(s.day, s.nonesDay) == Order::less) {
        statementHook();
        s.daysToNones = storeSingle(Extended{s.nonesDay} - s.day);
        phraseFromTable(s, kNonesTable, s.daysToNones, s.latinMonth, s.englishMonth);
    } else if (compareNumbers(s.day, s.nonesDay) == Order::equal) {
        namedDay(s, "Non. ", "The Nones of ");
    } else {
        statementHook();
        if (compareNumbers(s.day, s.idesDay) == Order::less) {
            statementHook();
            s.daysToIdes = storeSingle(Extended{s.idesDay} - s.day);
            phraseFromTable(s, kIdesTable, s.daysToIdes, s.latinMonth, s.englishMonth);
        } else if (compareNumbers(s.day, s.idesDay) == Order::equal) {
            namedDay(s, "Id. ", "The Ides of ");
        } else {
            // Past the Ides the count runs to the Kalends of the next month.
            statementHook();
            // The Kalends lie one day past the month's end, hence the 1: 31 January gives 1
            // (prid.), 14 January gives 31 - 14 + 1 = 18 (XIX).
            s.daysToKalends = storeSingle(Extended{s.monthLength} - s.day + 1);
            // Takes the next month's names, as the day is named after the Kalends ahead: 25
            // December gives 7, "a.d. VIII Kal. Ian."
            phraseFromTable(s, kKalendsTable, s.daysToKalends, s.latinNextMonth, s.englishNextMonth);
        }
    }
}
