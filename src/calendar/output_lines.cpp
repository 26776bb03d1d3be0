#include "calendar/output_lines.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "calendar/roman_numeral.h"
#include "console/console.h"
#include "runtime/compiler.h"

std::string_view ordinalSuffix(Single day) {
    // A day below 2^24 that is whole is an exact 32-bit count, so its last
    // two digits come from integer division; this is every date's day.
    const Single small = std::fabs(day);
    if (small < Single{16777216}) {
        const auto whole = static_cast<std::uint32_t>(small);
        if (static_cast<Single>(whole) != small) return "th";
        const std::uint32_t lastTwo = whole % 100;
        if (lastTwo >= 11 && lastTwo <= 13) return "th";
        const std::uint32_t last = whole % 10;
        if (last == 1) return "st";
        if (last == 2) return "nd";
        if (last == 3) return "rd";
        return "th";
    }
    // fmod is exact, so even a day far beyond 32 bits keeps its last digits.
    const Extended magnitude = fabs(Extended{day});
    if (magnitude != trunc(magnitude)) return "th";
    const Extended lastTwo = fmod(magnitude, Extended{100});
    if (lastTwo >= 11 && lastTwo <= 13) return "th";
    const Extended last = fmod(magnitude, Extended{10});
    if (last == 1) return "st";
    if (last == 2) return "nd";
    if (last == 3) return "rd";
    return "th";
}

FASTIKAL_OUT_OF_LINE void writeOutputLines(CalendarState& s) {
    statementHook();
    appendText(s.monthName, formatNumber(s.day));
    statementHook();
    appendText(s.monthName, ordinalSuffix(s.day));

    statementHook();
    s.aucYear = storeSingle(Extended{s.year} + 753);
    statementHook();
    assignText(s.aucNumeral, romanNumeral(s.aucYear));

    statementHook();
    appendText(s.latinPhrase, ", a.u.c. ");
    appendText(s.latinPhrase, s.aucNumeral);
    statementHook();
    appendText(s.englishPhrase, ", From Rome's Founding");
    appendText(s.englishPhrase, formatNumber(s.aucYear));

    statementHook();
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
