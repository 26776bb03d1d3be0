// The three lines: ordinal suffixes, the worked examples byte for byte, and
// every day of two years read back to its date.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "calendar/output_lines.h"
#include "calendar_checks.h"

namespace {

// The last two digits decide, without regard to sign: 101 takes "st" but 111 takes "th", and -22
// takes "nd". A day that is not whole takes "th".
TEST_F(OutputLines, OrdinalSuffixFollowsEnglishUsage) {
    struct Case {
        float day;
        const char* suffix;
    };
    // The large values are whole numbers a float holds exactly, so their last digits count:
    // 16777213 ends in 13 and takes "th", 1073741952 ends in 52 and takes "nd". 8388607.5 still
    // has a fraction and takes "th".
    const Case cases[] = {
        {1, "st"},
        {2, "nd"},
        {3, "rd"},
        {4, "th"},
        {11, "th"},
        {12, "th"},
        {13, "th"},
        {21, "st"},
        {22, "nd"},
        {23, "rd"},
        {31, "st"},
        {0, "th"},
        {111, "th"},
        {112, "th"},
        {101, "st"},
        {-1, "st"},
        {-12, "th"},
        {-22, "nd"},
        {2.5f, "th"},
        {1E30f, "th"},
        // Either side of 2^24, where whole days stop being counted in 32 bits.
        {16777201, "st"},
        {16777203, "rd"},
        {16777213, "th"},
        {8388607.5f, "th"},
        {16777216, "th"},
        {16777222, "nd"},
        {-16777222, "nd"},
        {1073741952, "nd"},
        {8589934592.0f, "nd"},  // 2^33: beyond 32 bits
    };
    for (const Case& c : cases) EXPECT_EQ(ordinalSuffix(c.day), c.suffix) << c.day;
}

// Runs the whole program on a fresh fake layer, so no state carries over from one date to the
// next, and returns the bytes written to standard output. The exit status is handed back only when
// asked for.
std::string runDate(const std::string& tail, int* status = nullptr) {
    RunTimeOnFake run;
    run.os.setTail(tail);
    const int s = runProgramOnFake(run.os);
    if (status != nullptr) *status = s;
    return run.os.written[kStandardOutput];
}

TEST_F(OutputLines, WorkedExamplesByteForByte) {
    struct Case {
        const char* date;
        const char* lines;
    };
    // The Roman year is the year plus 753: 2024 gives 2777, MMDCCLXXVII. Days are counted with
    // both ends included, so March 5th to the Nones on the 7th is III, and February 14th 1800, in
    // a month of 28 days, is XVI before the Kalends of March.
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
        {"02-14-1800",  // a century year that is no leap year, though divisible by 200
         "Hodie: a.d. XVI Kal. Mar., a.u.c. MMDLIII\r\n"
         "Anglicus Lingua: 16th day before Mar., From Rome's Founding 2553\r\n"
         "(Invicem, [Anglicus] Christianus: February 14th, Anno Domini 1800)\r\n"},
        {"03-14-2024",
         "Hodie: prid. Id. Mar., a.u.c. MMDCCLXXVII\r\n"
         "Anglicus Lingua: Day before the Ides of Mar., From Rome's Founding 2777\r\n"
         "(Invicem, [Anglicus] Christianus: March 14th, Anno Domini 2024)\r\n"},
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
        int status = -1;
        // The blank in front stands for the one that separates the arguments from the program's
        // name in a command tail.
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

// Reads an optional count ("prid." or "a.d." and a numeral), then the mark, then the month. A
// missing word or an unknown month makes at() throw, so a malformed designation cannot pass for a
// date.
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
    // The year matters for February alone: 29 days in 2024, 28 in 2023.
    const auto lastDay = [year](unsigned m) {
        return static_cast<unsigned>(std::chrono::year_month_day_last(
                                         std::chrono::year(year), std::chrono::month_day_last(std::chrono::month(m)))
                                         .day());
    };
    // The Ides follow eight days after the Nones, so this one rule serves both marks below.
    const auto nones = [](unsigned m) { return (m == 3 || m == 5 || m == 7 || m == 10) ? 7u : 5u; };

    std::vector<std::string> words;
    // Splits at single blanks: "a.d. III Non. Mar." becomes four words. After the last word `at`
    // is set to the size, which ends the loop.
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
    const std::string& mark = words.at(i);
    const unsigned m = months.at(words.at(i + 1));
    if (mark == "Kal.") {
        if (before == 0) return {m, 1};
        // Days counted to the Kalends lie in the month before the one named. For January that is
        // December of the year before, whose 31 days do not depend on the year passed in.
        const unsigned previous = m == 1 ? 12 : m - 1;
        // The Kalends stand at lastDay + 1, and the inclusive count adds one more: "prid. Kal.
        // Mar." in 2023 is 28 + 2 - 2, February 28th.
        return {previous, lastDay(previous) + 2 - before};
    }
    const unsigned target = mark == "Non." ? nones(m) : nones(m) + 8;
    // The inclusive count again: "a.d. III Non. Mar." is 7 + 1 - 3, the 5th, and "prid. Id. Mar."
    // is 15 + 1 - 2, the 14th.
    return {m, before == 0 ? target : target + 1 - before};
}

// The ordinals of the days of a month, written out.
const char* const kOrdinals[] = {
    "1st",  "2nd",  "3rd",  "4th",  "5th",  "6th",  "7th",  "8th",  "9th",  "10th", "11th",
    "12th", "13th", "14th", "15th", "16th", "17th", "18th", "19th", "20th", "21st", "22nd",
    "23rd", "24th", "25th", "26th", "27th", "28th", "29th", "30th", "31st",
};
// Takes 1 to 31; the table has no entry for 0. Being written out, it checks the program's suffixes
// without using ordinalSuffix.
std::string ordinal(unsigned n) { return kOrdinals[n - 1]; }

// The English gloss's words before the month for a Latin designation:
// "Kal. Ian." is "First day of ", "prid. Id. Mar." "Day before the Ides
// of ", "a.d. III Kal. Mar." "3rd day before " (the Kalends go unnamed).
std::string englishPrefixOf(const std::string& latin) {
    // Drops the month: "a.d. III Non. Mar." leaves "a.d. III Non.", whose ending names the mark.
    const std::string mark = latin.substr(0, latin.rfind(' '));
    const auto named = [](const std::string& m) {
        if (m.ends_with("Non.")) return std::string("the Nones of ");
        if (m.ends_with("Id.")) return std::string("the Ides of ");
        return std::string();
    };
    if (mark == "Kal.") return "First day of ";
    if (mark == "Non." || mark == "Id.") {
        std::string prefix = named(mark);
        // With no count before it the mark opens the phrase, so "the Nones of " becomes "The Nones
        // of ".
        prefix[0] = 'T';
        return prefix;
    }
    if (mark.starts_with("prid. ")) return "Day before " + named(mark);
    // The numeral starts after the five characters of "a.d. " and runs to the next blank: "a.d.
    // XVI Kal." gives "XVI", read as 16.
    const unsigned count = static_cast<unsigned>(readRoman(mark.substr(5, mark.find(' ', 5) - 5)));
    return ordinal(count) + " day before " + named(mark);
}

// A common and a leap year, so both lengths of February are covered. Since each designation must
// lead back to its own date, two days of a year sharing one would fail.
TEST_F(OutputLines, EveryDayOf2023And2024ReadsBackToItsDate) {
    using namespace std::chrono;
    for (int y : {2023, 2024}) {
        // sys_days is a plain count of days, so adding one crosses the ends of months without
        // further care.
        for (sys_days d = sys_days(year(y) / January / 1); d <= sys_days(year(y) / December / 31); d += days(1)) {
            const year_month_day ymd(d);
            const unsigned m = static_cast<unsigned>(ymd.month());
            const unsigned day = static_cast<unsigned>(ymd.day());
            char date[16];
            std::snprintf(date, sizeof date, " %02u-%02u-%04d", m, day, y);
            int status = -1;
            const std::string out = runDate(date, &status);
            // ASSERT rather than EXPECT: the parsing below relies on the three lines being there.
            ASSERT_EQ(status, 0) << date;

            const std::string line1 = out.substr(0, out.find("\r\n"));
            // Skips the seven characters of "Hodie: " and stops before the year part, leaving for
            // example "prid. Kal. Mar.".
            const std::string latin = line1.substr(7, line1.find(", a.u.c. ") - 7);
            const DayOfMonth back = readDesignation(latin, y);
            ASSERT_EQ(back.month, m) << date << ": " << latin;
            ASSERT_EQ(back.day, day) << date << ": " << latin;

            // The gloss says the same count and mark in English.
            const std::size_t line2At = out.find("\r\n") + 2;
            const std::string line2 = out.substr(line2At, out.find("\r\n", line2At) - line2At);
            // rfind with position 0 can match only at the start, so this tests for a prefix; the
            // month after it is not compared here.
            ASSERT_EQ(line2.rfind("Anglicus Lingua: " + englishPrefixOf(latin), 0), 0u) << line2;
            // Looks for the end of the third line, such as "5th, Anno Domini 2024)", whatever
            // month name stands before it.
            ASSERT_NE(out.find(ordinal(day) + ", Anno Domini " + std::to_string(y) + ")\r\n"), std::string::npos)
                << out;
        }
    }
}

}  // namespace
