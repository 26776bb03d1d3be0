/*
 * Finishes the texts inside the shared state, prints them as three lines and ends the run. The
 * month name and both phrases are extended in place, so these steps can run only once on a state,
 * and after the day has been reckoned.
 */
#include "calendar/output_lines.h"

#include <string_view>

#include "calendar/roman_numeral.h"
#include "console/console.h"
#include "runtime/compiler.h"

std::string_view ordinalSuffix(Single day) {
    // fmod is exact, so even a day far beyond 32 bits keeps its last digits.
    const Extended magnitude = fabs(Extended{day});
    if (magnitude != trunc(magnitude)) return "th";
    const Extended lastTwo = fmod(magnitude, Extended{100});
    // Tested before the last digit, which would otherwise give 12 the suffix "nd"; 112 also comes
    // here as 12.
    if (lastTwo >= 11 && lastTwo <= 13) return "th";
    const Extended last = fmod(magnitude, Extended{10});
    if (last == 1) return "st";
    if (last == 2) return "nd";
    if (last == 3) return "rd";
    return "th";
}

FASTIKAL_OUT_OF_LINE void writeOutputLines(CalendarState& s) {
    statementHook();
    // From here on monthName holds the month with its day, no longer the bare name.
    assignText(s.monthName, concatText(s.monthName, formatNumber(s.day)));
    statementHook();
    assignText(s.monthName, concatText(s.monthName, ordinalSuffix(s.day)));

    statementHook();
    // The year 2024 gives 2777, written MMDCCLXXVII.
    s.aucYear = storeSingle(Extended{s.year} + 753);
    statementHook();
    assignText(s.aucNumeral, romanNumeral(s.aucYear));

    statementHook();
    // An empty phrase still gets its year, so the line then starts with the comma.
    assignText(s.latinPhrase, concatText(concatText(s.latinPhrase, ", a.u.c. "), s.aucNumeral));
    statementHook();
    TempText founding = concatText(s.englishPhrase, ", From Rome's Founding");
    assignText(s.englishPhrase, concatText(std::move(founding), formatNumber(s.aucYear)));

    statementHook();
    // Leaves the line open; printTextLine completes it and flushes.
    printText("Hodie: ");
    statementHook();
    printTextLine(s.latinPhrase);

    statementHook();
    printText("Anglicus Lingua: ");
    statementHook();
    printTextLine(s.englishPhrase);

    statementHook();
    printText("(Invicem, [Anglicus] Christianus: ");
    statementHook();
    TempText englishDate = concatText(s.monthName, ", Anno Domini");
    englishDate = concatText(std::move(englishDate), formatNumber(s.year));
    printTextLine(concatText(std::move(englishDate), ")"));

    statementHook();
    endProgram();
}
