// The calendar steps: date input, month table, day reckoning, numerals and
// the three lines.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "calendar/calendar_state.h"
#include "calendar/date_input.h"
#include "calendar/day_reckoning.h"
#include "calendar/month_table.h"
#include "calendar/output_lines.h"
#include "calendar/roman_numeral.h"
#include "test_support.h"

namespace {

// Gives each test a run time on the fake layer. Tests that need a different command tail for each
// case start a further one inside their loop.
class CalendarTest : public ::testing::Test, protected RunTimeOnFake {};

std::string str(const Text& t) { return std::string(t.view()); }

// ---- date input ----------------------------------------------------------

TEST_F(CalendarTest, ReadDateSplitsAtTheDashes) {
    // Dash positions count from 1 after the leading blanks are gone, so "    12-25-2023" has its
    // dashes at 3 and 6, just as with one blank.
    struct Case {
        const char* tail;
        float firstDash, secondDash, month, day, year;
    };
    // The day text starts after the first dash and is secondDash - 1 characters long, so it can
    // run into the year: in 12-25-2023 that is 6 - 1 = 5 characters. The number ends where the
    // text stops being one, which leaves 25. The year is read from the last four characters,
    // whatever they are, and a text that does not start with a number counts as 0.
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
        // A run time for each case keeps one case's tail from reaching the next.
        RunTimeOnFake run;
        run.os.setTail(c.tail);
        CalendarState s;
        readDate(s);
        // The values are compared exactly, which works because a single holds each expected
        // number, 2.5 included, without rounding.
        EXPECT_EQ(s.firstDash, c.firstDash) << c.tail;
        EXPECT_EQ(s.secondDash, c.secondDash) << c.tail;
        EXPECT_EQ(s.month, c.month) << c.tail;
        EXPECT_EQ(s.day, c.day) << c.tail;
        EXPECT_EQ(s.year, c.year) << c.tail;
    }
}

TEST_F(CalendarTest, AnEmptyOrBlankTailReadsTodaysDate) {
    for (const char* tail : {"", "   "}) {
        RunTimeOnFake run;
        run.os.setTail(tail);
        // Month, day and year all differ, so a mix-up between them would show. The date has to be
        // set before readDate asks for it.
        run.os.date = {2024, 3, 5};
        CalendarState s;
        readDate(s);
        EXPECT_EQ(str(s.dateText), "03-05-2024");
        EXPECT_EQ(s.month, 3);
        EXPECT_EQ(s.day, 5);
        EXPECT_EQ(s.year, 2024);
    }
}

TEST_F(CalendarTest, ADateThatCannotBeSplitEndsTheProgram) {
    struct Case {
        const char* tail;
        int status;
    };
    // A dash that is not found has position 0, so the length before it comes to 0 - 1 = -1, and
    // that ends the program with status 5. A single reaches about 3.4E38, so 1E39 is too large and
    // ends it with status 6.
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

// ---- month table and leap years -----------------------------------------

TEST_F(CalendarTest, MonthLookUpFillsTheRowOrNothing) {
    struct Case {
        float month;
        const char *latin, *english, *latinNext, *englishNext;
        float nones, ides, length;
        const char* name;
    };
    // A month's own name and its name as the following month are separate columns and can differ:
    // June is "June" in its own row but "Jun." in May's. December's next month wraps round to
    // January. A month that is not a whole number from 1 to 12 matches no row.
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
        // The state is new for each case, so the empty texts and zeros expected for an unknown
        // month show that the look-up left the fields as they started.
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

TEST_F(CalendarTest, FebruaryFollowsTheGregorianRuleOnTheRoundedYear) {
    struct Case {
        float month, year, length, leapYear;
    };
    // A leap year is -1 and any other 0. 1900 divides by 100 but not by 400 and keeps 28 days,
    // while 2000 divides by 400 and gets 29. The rule runs on through year 0 and negative years.
    // Cutting off the fraction would make 2023.5 the common year 2023, so that case shows that the
    // year is rounded.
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
        // The look-up has to come first: it sets the month length that the leap year rule then
        // changes for February.
        lookUpMonth(s);
        applyLeapYearRule(s);
        EXPECT_EQ(s.monthLength, c.length) << c.month << " " << c.year;
        EXPECT_EQ(s.leapYear, c.leapYear) << c.month << " " << c.year;
    }
}

TEST_F(CalendarTest, AFebruaryYearBeyond32BitsOverflows) {
    CalendarState s;
    s.month = 2;
    // The year fits a single but not a 32-bit integer, whose largest value is 2147483647.
    s.year = 9E20f;
    lookUpMonth(s);
    EXPECT_EQ(exitStatusOf([&] { applyLeapYearRule(s); }), 6);
    // The year is still too large here, so this call would end the program if the rule converted
    // the year before checking the month.
    s.month = 3;
    applyLeapYearRule(s);  // not converted outside February
}

// ---- day reckoning -------------------------------------------------------

struct Designation {
    std::string latin;
    std::string english;
};

// Runs the steps in the order they depend on each other: the look-up supplies the Nones, the Ides
// and the month length, the leap year rule corrects the length, and the reckoning counts from all
// three. Without the middle step 14 February 2024 would come out as XVI instead of XVII.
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

// Covers the first and last row of each kind and the days just outside them. With month 0 the
// Nones, the Ides and the length stay 0, yet the reckoning still runs: day -5 is 0 + 5 = 5 days
// before the Nones and gives VI, while day -6 would need a count of 6, past the last Nones row.
TEST_F(CalendarTest, ReckonDayEdgeCases) {
    struct Case {
        float month, day, year;
        const char *latin, *english;
    };
    // The count in the notes is the days left to the target, and the numeral is one higher because
    // the Roman count includes both ends. 6 January is 13 - 6 = 7 days before the Ides, written
    // VIII. The Kalends lie one day past the month's length, so 14 January is 31 + 1 - 14 = 18
    // days before them, written XIX. A count of 1 is "prid.".
    const Case cases[] = {
        {2, 1, 2023, "Kal. Feb.", "First day of Feb."},
        {1, 2, 2024, "a.d. IV Non. Ian.", "4th day before the Nones of Jan."},
        {3, 2, 2024, "a.d. VI Non. Mar.", "6th day before the Nones of Mar."},  // last Nones row
        {1, 4, 2024, "prid. Non. Ian.", "Day before the Nones of Jan."},
        {1, 5, 2024, "Non. Ian.", "The Nones of Jan."},
        {1, 6, 2024, "a.d. VIII Id. Ian.", "8th day before the Ides of Jan."},
        {3, 15, 2024, "Id. Mar.", "The Ides of Mar."},
        {1, 14, 2024, "a.d. XIX Kal. Feb.", "19th day before Feb."},  // last Kalends row
        {12, 31, 1999, "prid. Kal. Ian.", "Day before Jan."},
        {2, 28, 2023, "prid. Kal. Mar.", "Day before Mar."},
        {2, 29, 2024, "prid. Kal. Mar.", "Day before Mar."},
        {2, 14, 2024, "a.d. XVII Kal. Mar.", "17th day before Mar."},
        {2, 14, 2023, "a.d. XVI Kal. Mar.", "16th day before Mar."},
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
        EXPECT_EQ(d.latin, c.latin) << c.month << "-" << c.day << "-" << c.year;
        EXPECT_EQ(d.english, c.english) << c.month << "-" << c.day << "-" << c.year;
    }
}

// ---- Roman numerals ------------------------------------------------------

std::string numeral(float value) {
    // Kept to show that romanNumeral leaves its argument alone, which matters if it takes the
    // value by reference.
    const float before = value;
    std::string text(romanNumeral(value).view());
    EXPECT_EQ(value, before) << "the argument must not change";
    return text;
}

// Reads a numeral back by the usual subtractive rule.
int readRoman(const std::string& text) {
    // A letter outside this table makes at() throw, so a stray character fails the test instead of
    // counting as nothing.
    const std::map<char, int> worth = {{'I', 1}, {'V', 5}, {'X', 10}, {'L', 50}, {'C', 100}, {'D', 500}, {'M', 1000}};
    int total = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int v = worth.at(text[i]);
        // Nothing follows the last letter, so it compares with 0 and is added.
        const int next = i + 1 < text.size() ? worth.at(text[i + 1]) : 0;
        // A letter before a larger one is subtracted: MCMXCIV is 1000 - 100 + 1000 - 10 + 100 - 1
        // + 5 = 1994.
        total += v < next ? -v : v;
    }
    return total;
}

TEST_F(CalendarTest, RomanNumeralEdgeCases) {
    struct Case {
        float value;
        const char* expected;
    };
    // Thousands, hundreds and tens come from the rounded value, but the units come from the
    // unrounded rest and must match a whole number. 1987.25 gives M, CM and LXXX, and the rest of
    // 7.25 matches no unit. A thousands digit past three has no letters while the lower digits are
    // still written, so 4321 becomes CCCXXI. Zero and negative values give an empty text.
    const Case cases[] = {
        {2777, "MMDCCLXXVII"},
        {2776, "MMDCCLXXVI"},
        {2752, "MMDCCLII"},
        {1994, "MCMXCIV"},
        {2444, "MMCDXLIV"},
        {1000, "M"},
        {14, "XIV"},
        {3000, "MMM"},
        {3999, "MMMCMXCIX"},
        {3888, "MMMDCCCLXXXVIII"},
        {0, ""},
        {-5, ""},
        {-1500, ""},
        {-1999.6f, ""},
        {4000, ""},
        {4321, "CCCXXI"},
        {5555, "DLV"},
        {12345, "CCCXLV"},  // thousands past three vanish
        {1987.25f, "MCMLXXX"},
        {0.6f, ""},       // a fraction loses its units
        {1999.6f, "MM"},  // rounds to 2000, rest -0.4
        {999.5f, "M"},    // half to even: 1000
        {49.5f, "L"},     // tens from 50, rest -0.5
        {48.5f, "XL"},    // tens from 48, rest 8.5
        {9.5f, "X"},
    };
    for (const Case& c : cases) EXPECT_EQ(numeral(c.value), c.expected) << c.value;
}

TEST_F(CalendarTest, RomanNumeralsFrom1To3999ReadBack) {
    // Reading back proves the value, not the spelling, since IIII would also read as 4. The forms
    // themselves are fixed by the table of edge cases.
    for (int n = 1; n <= 3999; ++n) {
        const std::string text = numeral(static_cast<float>(n));
        ASSERT_EQ(readRoman(text), n) << text;
        // The longest numeral in the range is that of 3888, MMMDCCCLXXXVIII, with 3 + 4 + 4 + 4 =
        // 15 letters.
        ASSERT_LE(text.size(), 15u);
    }
}

TEST_F(CalendarTest, RomanNumeralBeyond32BitsOverflows) {
    // 2147483648 is one more than a 32-bit integer holds. Singles of this size lie 256 apart below
    // -2147483648, so -2147483904 is the first one beyond the lower limit. The limit itself still
    // converts and, being negative, gives an empty numeral.
    EXPECT_EQ(exitStatusOf([] { (void)numeral(2147483648.0f); }), 6);
    EXPECT_EQ(exitStatusOf([] { (void)numeral(-2147483904.0f); }), 6);
    EXPECT_EQ(numeral(-2147483648.0f), "");
}

// ---- output lines --------------------------------------------------------

TEST_F(CalendarTest, OrdinalSuffixFollowsEnglishUsage) {
    struct Case {
        float day;
        const char* suffix;
    };
    // The last two digits decide before the last one does: 11, 12, 111 and 112 take "th", but 101
    // takes "st". The sign plays no part, so -22 takes "nd". A fraction or a huge value falls back
    // to "th" and does not end the program, unlike a numeral of that size.
    const Case cases[] = {
        {1, "st"},   {2, "nd"},  {3, "rd"},   {4, "th"},   {11, "th"},   {12, "th"},    {13, "th"},
        {21, "st"},  {22, "nd"}, {23, "rd"},  {31, "st"},  {0, "th"},    {111, "th"},   {112, "th"},
        {101, "st"}, {-1, "st"}, {-12, "th"}, {-22, "nd"}, {2.5f, "th"}, {1E30f, "th"},
    };
    for (const Case& c : cases) EXPECT_EQ(ordinalSuffix(c.day), c.suffix) << c.day;
}

// Runs the whole program once on a fake layer of its own and returns what it wrote to standard
// output. The text is returned by value because the layer ends with this function. The exit status
// is handed over when the caller asks for it.
std::string runDate(const std::string& tail, int* status = nullptr) {
    RunTimeOnFake run;
    run.os.setTail(tail);
    const int s = runProgramOnFake(run.os);
    if (status != nullptr) *status = s;
    return run.os.written[kStandardOutput];
}

TEST_F(CalendarTest, WorkedExamplesByteForByte) {
    struct Case {
        const char* date;
        const char* lines;
    };
    // The Roman year is the year plus 753: 2024 + 753 = 2777. Each line ends in a carriage return
    // and a line feed, and both are compared. A day or month that does not exist empties the
    // phrases but not the rest of the lines, and the program still ends with status 0.
    const Case cases[] = {
        {"01-01-2024",
         "Hodie: Kal. Ian., a.u.c. MMDCCLXXVII\r\n"
         "Anglicus Lingua: First day of Jan., From Rome's Founding 2777\r\n"
         "(Invicem, [Anglicus] Christianus: January 1st, Anno Domini 2024)\r\n"},
        {"03-05-2024",
         "Hodie: a.d. III Non. Mar., a.u.c. MMDCCLXXVII\r\n"
         "Anglicus Lingua: 3rd day before the Nones of Mar., From Rome's Founding 2777\r\n"
         "(Invicem, [Anglicus] Christianus: March 5th, Anno Domini 2024)\r\n"},
        {"02-28-2023",
         "Hodie: prid. Kal. Mar., a.u.c. MMDCCLXXVI\r\n"
         "Anglicus Lingua: Day before Mar., From Rome's Founding 2776\r\n"
         "(Invicem, [Anglicus] Christianus: February 28th, Anno Domini 2023)\r\n"},
        {"12-31-1999",
         "Hodie: prid. Kal. Ian., a.u.c. MMDCCLII\r\n"
         "Anglicus Lingua: Day before Jan., From Rome's Founding 2752\r\n"
         "(Invicem, [Anglicus] Christianus: December 31st, Anno Domini 1999)\r\n"},
        {"04-31-2024",  // no phrase: the year part follows the label directly
         "Hodie: , a.u.c. MMDCCLXXVII\r\n"
         "Anglicus Lingua: , From Rome's Founding 2777\r\n"
         "(Invicem, [Anglicus] Christianus: April 31st, Anno Domini 2024)\r\n"},
        {"13-5-2024",  // no month: two blanks before the day
         "Hodie: , a.u.c. MMDCCLXXVII\r\n"
         "Anglicus Lingua: , From Rome's Founding 2777\r\n"
         "(Invicem, [Anglicus] Christianus:  5th, Anno Domini 2024)\r\n"},
        {"12--2023",  // a negative day has no blank before its sign
         "Hodie: , a.u.c. MMDCCLXXVI\r\n"
         "Anglicus Lingua: , From Rome's Founding 2776\r\n"
         "(Invicem, [Anglicus] Christianus: December-20th, Anno Domini 2023)\r\n"},
    };
    for (const Case& c : cases) {
        // Starts at a value that the check below rejects, so a status that was never set cannot
        // pass for success.
        int status = -1;
        EXPECT_EQ(runDate(std::string(" ") + c.date, &status), c.lines) << c.date;
        EXPECT_EQ(status, 0) << c.date;
    }
}

// Reads the Latin designation back to a day of a month, with the calendar
// facts taken from std::chrono rather than from the program's tables.
struct DayOfMonth {
    unsigned month;
    unsigned day;
};

DayOfMonth readDesignation(const std::string& latin, int year) {
    static const std::map<std::string, unsigned> months = {{"Ian.", 1},
                                                           {"Feb.", 2},
                                                           {"Mar.", 3},
                                                           {"Apr.", 4},
                                                           {"Mai.", 5},
                                                           {"Iun.", 6},
                                                           {"Iul.", 7},
                                                           {"Aug.", 8},
                                                           {"Sep.", 9},
                                                           {"Oct.", 10},
                                                           {"Nov.", 11},
                                                           {"Dec.", 12}};
    // Takes the year because February's length depends on it: 28 in 2023 and 29 in 2024.
    const auto lastDay = [year](unsigned m) {
        return static_cast<unsigned>(std::chrono::year_month_day_last(
                                         std::chrono::year(year), std::chrono::month_day_last(std::chrono::month(m)))
                                         .day());
    };
    // The Nones fall on the 7th in March, May, July and October and on the 5th in the other
    // months.
    const auto nones = [](unsigned m) { return (m == 3 || m == 5 || m == 7 || m == 10) ? 7u : 5u; };

    // Splits at single blanks: "a.d. XIX Kal. Feb." becomes four words, "prid. Kal. Feb." three
    // and "Kal. Feb." two. The text must hold at least one word, since the first is read directly
    // below.
    std::vector<std::string> words;
    for (std::size_t at = 0; at < latin.size();) {
        const std::size_t blank = latin.find(' ', at);
        words.push_back(latin.substr(at, blank == std::string::npos ? std::string::npos : blank - at));
        at = blank == std::string::npos ? latin.size() : blank + 1;
    }
    unsigned before = 0;  // inclusive count: 2 for "prid.", n for "a.d. n"
    std::size_t i = 0;
    if (words[0] == "prid.") {
        before = 2;
        i = 1;
    } else if (words[0] == "a.d.") {
        before = static_cast<unsigned>(readRoman(words[1]));
        i = 2;
    }
    // The mark and the month follow the optional count, so i is 0, 1 or 2 here. A missing word or
    // an unknown month makes at() throw, which fails the test.
    const std::string& mark = words.at(i);
    const unsigned m = months.at(words.at(i + 1));
    if (mark == "Kal.") {
        if (before == 0) return {m, 1};
        // Days counted to the Kalends belong to the month before the one named, and January's go
        // back to December. For "a.d. XIX Kal. Feb." that is January, day 31 + 2 - 19 = 14.
        const unsigned previous = m == 1 ? 12 : m - 1;
        return {previous, lastDay(previous) + 2 - before};
    }
    // The Ides come eight days after the Nones, on the 13th or the 15th. The count includes the
    // target day itself, hence the + 1 below: "a.d. VIII Id. Ian." is 13 + 1 - 8 = 6 January.
    const unsigned target = mark == "Non." ? nones(m) : nones(m) + 8;
    return {m, before == 0 ? target : target + 1 - before};
}

// The ordinals of the days of a month, written out.
const char* const kOrdinals[] = {
    "1st",  "2nd",  "3rd",  "4th",  "5th",  "6th",  "7th",  "8th",  "9th",  "10th", "11th",
    "12th", "13th", "14th", "15th", "16th", "17th", "18th", "19th", "20th", "21st", "22nd",
    "23rd", "24th", "25th", "26th", "27th", "28th", "29th", "30th", "31st",
};
// Takes 1 to 31; the list starts at index 0, so the 1st is entry 0.
std::string ordinal(unsigned n) { return kOrdinals[n - 1]; }

TEST_F(CalendarTest, EveryDayOf2023And2024ReadsBackToItsDate) {
    using namespace std::chrono;
    // A common year and a leap year, so both lengths of February are counted through.
    for (int y : {2023, 2024}) {
        for (sys_days d = sys_days(year(y) / January / 1); d <= sys_days(year(y) / December / 31); d += days(1)) {
            const year_month_day ymd(d);
            const unsigned m = static_cast<unsigned>(ymd.month());
            const unsigned day = static_cast<unsigned>(ymd.day());
            char date[16];
            // Written with the leading blank and two-digit fields, as in " 03-05-2024": 11
            // characters and the closing zero fit the 16 bytes.
            std::snprintf(date, sizeof date, " %02u-%02u-%04d", m, day, y);
            int status = -1;
            const std::string out = runDate(date, &status);
            ASSERT_EQ(status, 0) << date;

            const std::string line1 = out.substr(0, out.find("\r\n"));
            // "Hodie: " is 7 characters long, and the designation runs from there to the comma
            // before the Roman year.
            const std::string latin = line1.substr(7, line1.find(", a.u.c. ") - 7);
            const DayOfMonth back = readDesignation(latin, y);
            ASSERT_EQ(back.month, m) << date << ": " << latin;
            ASSERT_EQ(back.day, day) << date << ": " << latin;

            // The gloss says the same count in English.
            const std::size_t line2At = out.find("\r\n") + 2;
            const std::string line2 = out.substr(line2At, out.find("\r\n", line2At) - line2At);
            // The numeral is checked where there is one, after "a.d. ", from position 5 to the
            // next blank. "a.d. III Non. Mar." gives III, read as 3, so the English line has to
            // begin with "3rd day before" after its label.
            if (latin.rfind("a.d. ", 0) == 0) {
                const unsigned count = static_cast<unsigned>(readRoman(latin.substr(5, latin.find(' ', 5) - 5)));
                ASSERT_EQ(line2.rfind("Anglicus Lingua: " + ordinal(count) + " day before ", 0), 0u) << line2;
            }
            // The expected ordinal comes from the written-out list and not from ordinalSuffix, so
            // an error in the program's suffix rule cannot hide here.
            ASSERT_NE(out.find(ordinal(day) + ", Anno Domini " + std::to_string(y) + ")\r\n"), std::string::npos)
                << out;
        }
    }
}

}  // namespace
